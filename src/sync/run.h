// One run of orvanta-sync: reads both stores, checks that each is the store the archive last saw,
// and brings both to the same entries, recording in the archive what both hold.
#pragma once

#include <array>
#include <chrono>
#include <string>

#include "client/url.h"

namespace orvanta::sync {

// The exit statuses of a run.
enum ExitStatus : int {
  kEqual = 0,    // both stores hold the same entries
  kRefused = 1,  // refused to act, with a one-line reason; neither store changed
  kUsage = 2,    // bad usage
  kLeft = 3,     // ran, but left entries for the next run; the stores may differ
};

struct RunOptions {
  client::Url a;  // the hub: its values win a conflict
  client::Url b;
  std::string archive_directory;
  bool dry_run = false;
  bool verbose = false;
  // The stores whose present state the person accepts (--accept-reset): A, B.
  std::array<bool, 2> accept_reset{};
  std::chrono::milliseconds timeout{20'000};    // for each request
  std::chrono::milliseconds lock_wait{30'000};  // for another run of the pair to end
};

ExitStatus run(const RunOptions& options);

}  // namespace orvanta::sync
