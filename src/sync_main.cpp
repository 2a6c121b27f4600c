// orvanta-sync: reconciles two orvanta stores through their APIs (see sync/run.h).
#include <signal.h>

#include <cstdio>
#include <string>
#include <vector>

#include "sync/command_line.h"
#include "sync/run.h"

int main(int argc, char** argv) {
  // A connection that drops makes a write fail with EPIPE instead of ending the process.
  ::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  auto options = orvanta::sync::parse_command_line(arguments);
  if (!options.ok()) {
    std::fprintf(stderr, "orvanta-sync: %s\n%s\n", options.error().c_str(),
                 orvanta::sync::kUsageLine);
    return orvanta::sync::kUsage;
  }
  return orvanta::sync::run(*options);
}
