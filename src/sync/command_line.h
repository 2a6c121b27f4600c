// The command line of orvanta-sync:
//   orvanta-sync [--archive DIR] [--dry-run] [--verbose] [--accept-reset URL] [--timeout SECONDS]
//                URL_A URL_B
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "sync/run.h"

namespace orvanta::sync {

inline constexpr const char* kUsageLine =
    "usage: orvanta-sync [--archive DIR] [--dry-run] [--verbose] [--accept-reset URL] "
    "[--timeout SECONDS] URL_A URL_B";

// The options of a run, or a one-line reason why the arguments are no command line of it. An
// --archive absent takes default_archive_directory(); with neither that nor HOME it fails.
Result<RunOptions, std::string> parse_command_line(const std::vector<std::string>& arguments);

}  // namespace orvanta::sync
