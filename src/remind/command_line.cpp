/*
 * Walks the arguments once from left to right into a RunOptions, then fills in a default state
 * directory and applies the test hooks. The first problem met ends the parse with a one-line
 * reason. Options are applied as they come, so a later one replaces an earlier one of the same
 * name.
 */
#include "remind/command_line.h"

#include <cstdlib>

#include "base/ascii.h"
#include "remind/repeat.h"
#include "storage/state_directory.h"

namespace orvanta::remind {

Result<RunOptions, std::string> parse_command_line(const std::vector<std::string>& arguments,
                                                   const char* now_hook, const char* kill_hook) {
  RunOptions options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // Advancing `i` here keeps the loop from reading the value as an option. The next argument is
    // taken whatever it looks like: after --state, `--verbose` is a directory.
    const auto value = [&]() -> Result<std::string, std::string> {
      if (i + 1 == arguments.size()) return fail(argument + " needs a value");
      return arguments[++i];
    };
    if (argument == "--url") {
      ORVANTA_TRY_ASSIGN(const std::string text, value());
      ORVANTA_TRY_ASSIGN(options.url, client::parse_url(text));
    } else if (argument == "--state") {
      ORVANTA_TRY_ASSIGN(options.state_directory, value());
      if (options.state_directory.empty()) return fail("--state needs a directory");
    } else if (argument == "--notify-command") {
      ORVANTA_TRY_ASSIGN(const std::string text, value());
      // Starts afresh, so the words replace earlier ones instead of joining them.
      options.notify_command.clear();
      for (std::size_t at = 0; at < text.size();) {
        while (at < text.size() && text[at] == ' ') ++at;
        // The last word may have no space after it; min then turns npos into the end of the text.
        const std::size_t end = std::min(text.find(' ', at), text.size());
        if (end > at) options.notify_command.push_back(text.substr(at, end - at));
        at = end;
      }
      if (options.notify_command.empty()) return fail("--notify-command needs a program");
    } else if (argument == "--timeout") {
      ORVANTA_TRY_ASSIGN(const std::string seconds, value());
      unsigned long count = 0;
      for (char c : seconds) {
        // Testing the count before it grows keeps it from overflowing: 99999 is refused at its
        // fifth digit, while 9999 passes the loop and is refused by the range check below.
        if (!is_ascii_digit(c) || count > 3600) return fail("--timeout takes whole seconds");
        count = count * 10 + static_cast<unsigned long>(c - '0');
      }
      if (seconds.empty() || count == 0 || count > 3600) {
        return fail("--timeout takes whole seconds, 1 to 3600");
      }
      options.timeout = std::chrono::seconds(count);
    } else if (argument == "--verbose") {
      options.verbose = true;
    } else {
      return fail(argument.size() > 1 && argument[0] == '-' ? "unknown option " + argument
                                                            : "unexpected argument " + argument);
    }
  }
  // An empty value was refused above, so an empty directory here means --state was absent.
  if (options.state_directory.empty()) {
    options.state_directory = storage::state_directory("orvanta-remind");
    if (options.state_directory.empty()) {
      return fail("no state directory: set --state, XDG_STATE_HOME or HOME");
    }
  }
  if (now_hook != nullptr && *now_hook != '\0') {
    options.now = read_timestamp(json::Value(now_hook));
    if (!options.now) return fail("ORVANTA_REMIND_NOW is no timestamp");
  }
  if (kill_hook != nullptr) options.kill_after = std::strtol(kill_hook, nullptr, 10);
  return options;
}

}  // namespace orvanta::remind
