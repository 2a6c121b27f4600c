// One run of orvanta-remind: reads the list of one store, notifies each reminder that fell due
// since the last good run (once: the journal remembers it), and records the run.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "client/url.h"
#include "remind/local_time.h"

namespace orvanta::remind {

enum ExitStatus : int {
  kDone = 0,         // every reminder due was notified (or this first run recorded its start)
  kUnreachable = 1,  // the store could not be read, or the journal not kept: nothing recorded
  kUsage = 2,        // bad usage
  kNotNotified = 3,  // a notification command failed: those reminders come again next run
};

struct RunOptions {
  client::Url url{"127.0.0.1", 3030};
  std::string state_directory;
  std::vector<std::string> notify_command{"notify-send", "--app-name=orvanta"};
  std::chrono::milliseconds timeout{10'000};  // for reading the list, and for each notification
  bool verbose = false;
  // For the tests, from ORVANTA_REMIND_NOW: the moment the run takes for "now".
  std::optional<Millis> now;
  // For the tests, from ORVANTA_REMIND_KILL_AFTER=N: SIGKILL after the Nth notification, before
  // it is remembered.
  long kill_after = 0;
};

ExitStatus run(const RunOptions& options);

}  // namespace orvanta::remind
