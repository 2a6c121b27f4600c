/*
 * Turns the arguments into RunOptions, stopping at the first error. One pass sets the plain
 * options and collects the URLs and resets as text; these are parsed and matched only afterwards,
 * so --accept-reset may stand before the URLs it refers to.
 */
#include "sync/command_line.h"

#include "base/ascii.h"
#include "sync/archive.h"

namespace orvanta::sync {

Result<RunOptions, std::string> parse_command_line(const std::vector<std::string>& arguments) {
  RunOptions options;
  std::vector<std::string> urls;
  std::vector<std::string> resets;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // Takes the next argument whatever it looks like, and moves `i` past it so that the loop does
    // not read it again.
    const auto value = [&]() -> Result<std::string, std::string> {
      if (i + 1 == arguments.size()) return fail(argument + " needs a value");
      return arguments[++i];
    };
    if (argument == "--dry-run") {
      options.dry_run = true;
    } else if (argument == "--verbose") {
      options.verbose = true;
    } else if (argument == "--archive") {
      ORVANTA_TRY_ASSIGN(options.archive_directory, value());
      // Refused here because an empty directory later means that the option was absent.
      if (options.archive_directory.empty()) return fail("--archive needs a directory");
    } else if (argument == "--accept-reset") {
      ORVANTA_TRY_ASSIGN(std::string url, value());
      resets.push_back(std::move(url));
    } else if (argument == "--timeout") {
      ORVANTA_TRY_ASSIGN(const std::string seconds, value());
      unsigned long count = 0;
      for (char c : seconds) {
        // Checking `count` before it is multiplied keeps it at 864009 or less, so a long run of
        // digits cannot overflow.
        if (!is_ascii_digit(c) || count > 86400) return fail("--timeout takes whole seconds");
        count = count * 10 + static_cast<unsigned long>(c - '0');
      }
      // Catches what the loop lets through: no digits, zero, and 86401 to 864009.
      if (seconds.empty() || count == 0 || count > 86400) {
        return fail("--timeout takes whole seconds, 1 to 86400");
      }
      options.timeout = std::chrono::seconds(count);
    } else if (argument.size() > 1 && argument[0] == '-') {
      return fail("unknown option " + argument);
    } else {
      urls.push_back(argument);
    }
  }
  if (urls.size() != 2) return fail("two URLs are needed, URL_A and URL_B");
  ORVANTA_TRY_ASSIGN(options.a, client::parse_url(urls[0]));
  ORVANTA_TRY_ASSIGN(options.b, client::parse_url(urls[1]));
  // Compares parsed URLs, so two spellings of one address count as the same store.
  if (options.a == options.b) return fail("URL_A and URL_B name the same store");
  for (const std::string& text : resets) {
    ORVANTA_TRY_ASSIGN(const client::Url url, client::parse_url(text));
    if (url == options.a) {
      options.accept_reset[kA] = true;
    } else if (url == options.b) {
      options.accept_reset[kB] = true;
    } else {
      return fail("--accept-reset " + text + " names neither URL_A nor URL_B");
    }
  }
  if (options.archive_directory.empty()) {
    options.archive_directory = default_archive_directory();
    if (options.archive_directory.empty()) {
      return fail("no archive directory: set --archive, XDG_STATE_HOME or HOME");
    }
  }
  return options;
}

}  // namespace orvanta::sync
