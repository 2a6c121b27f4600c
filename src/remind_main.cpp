// orvanta-remind: notifies the reminders of one store's tasks and events (see remind/run.h).
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "remind/command_line.h"
#include "remind/run.h"

int main(int argc, char** argv) {
  // A connection that drops makes a write fail with EPIPE instead of ending the process.
  ::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  auto options = orvanta::remind::parse_command_line(arguments, std::getenv("ORVANTA_REMIND_NOW"),
                                                     std::getenv("ORVANTA_REMIND_KILL_AFTER"));
  if (!options.ok()) {
    std::fprintf(stderr, "orvanta-remind: %s\n%s\n", options.error().c_str(),
                 orvanta::remind::kUsageLine);
    return orvanta::remind::kUsage;
  }
  return orvanta::remind::run(*options);
}
