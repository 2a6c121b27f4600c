// The command line of orvanta-remind:
//   orvanta-remind [--url URL] [--state DIR] [--notify-command CMD] [--timeout SECONDS] [--verbose]
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "remind/run.h"

namespace orvanta::remind {

inline constexpr const char* kUsageLine =
    "usage: orvanta-remind [--url URL] [--state DIR] [--notify-command CMD] [--timeout SECONDS] "
    "[--verbose]";

// The options of a run, or a one-line reason why the arguments are no command line of it. CMD is
// a program and fixed words separated by spaces (no quoting: a script can do more). --state
// absent takes $XDG_STATE_HOME/orvanta-remind (else ~/.local/state/orvanta-remind). The tests'
// hooks come as the values of ORVANTA_REMIND_NOW and ORVANTA_REMIND_KILL_AFTER (null when unset).
Result<RunOptions, std::string> parse_command_line(const std::vector<std::string>& arguments,
                                                   const char* now_hook = nullptr,
                                                   const char* kill_hook = nullptr);

}  // namespace orvanta::remind
