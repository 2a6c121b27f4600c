// Running one of the built helper programs (orvanta-sync, orvanta-remind) to its end, as a shell
// or a timer would, under the emulator of a cross build.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvanta::testing {

struct ToolRun {
  std::optional<int> status;  // nullopt: ended by a signal (or did not end in time)
  int signal = 0;
  std::string out;
  std::string err;
};

// Runs `binary` with `arguments`, at most `patience` long (then kills it and fails the test),
// with `environment` added to this process's.
ToolRun run_program(const std::string& binary, const std::vector<std::string>& arguments,
                    const std::vector<std::pair<std::string, std::string>>& environment = {},
                    std::chrono::seconds patience = std::chrono::seconds(60));

}  // namespace orvanta::testing
