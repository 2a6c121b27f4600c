/*
 * Checks parse_command_line() from outside: a full set of options, the default archive directory
 * under changing environment variables, and a table of bad command lines with their exact
 * messages.
 */
#include "sync/command_line.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include "base/testing/case_trace.h"
#include "sync/archive.h"

namespace orvanta::sync {
namespace {

constexpr const char* kUrlA = "http://127.0.0.1:3030";
constexpr const char* kUrlB = "http://127.0.0.1:13031";

// The reset URL comes before the two stores and is spelled differently from kUrlB, with a capital
// scheme and a final slash; it must still match B and leave A unset.
TEST(CommandLine, Options) {
  auto options =
      parse_command_line({"--archive", "/tmp/x", "--dry-run", "--verbose", "--accept-reset",
                          "HTTP://127.0.0.1:13031/", "--timeout", "5", kUrlA, kUrlB});
  ASSERT_TRUE(options.ok()) << options.error();
  EXPECT_EQ(options->archive_directory, "/tmp/x");
  EXPECT_TRUE(options->dry_run && options->verbose);
  EXPECT_EQ(options->a.text(), kUrlA);
  EXPECT_EQ(options->b.text(), kUrlB);
  EXPECT_FALSE(options->accept_reset[kA]);
  EXPECT_TRUE(options->accept_reset[kB]);
  EXPECT_EQ(options->timeout, std::chrono::seconds(5));
}

TEST(CommandLine, TheArchiveDefaultsToTheStateDirectory) {
  ::setenv("XDG_STATE_HOME", "/state", 1);
  EXPECT_EQ(parse_command_line({kUrlA, kUrlB})->archive_directory, "/state/orvanta-sync");
  ::setenv("XDG_STATE_HOME", "relative/is/ignored", 1);
  ::setenv("HOME", "/home/ann", 1);
  // The relative XDG_STATE_HOME is still set here, so this shows it being passed over in favour of
  // HOME.
  EXPECT_EQ(parse_command_line({kUrlA, kUrlB})->archive_directory,
            "/home/ann/.local/state/orvanta-sync");
  ::unsetenv("XDG_STATE_HOME");
  ::unsetenv("HOME");
  const auto none = parse_command_line({kUrlA, kUrlB});
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "no archive directory: set --archive, XDG_STATE_HOME or HOME");
}

TEST(CommandLine, BadUsage) {
  struct Case {
    // The table row's own __LINE__, given to CaseTrace because all rows share the assertions in
    // the loop below.
    int line;
    std::vector<std::string> arguments;
    std::string error;
  };
  // "0" passes the digit loop and fails the range check, while "1.5" fails at its dot, hence the
  // two --timeout messages. The URL with a final slash equals kUrlA only once parsed.
  const Case cases[] = {
      {__LINE__, {}, "two URLs are needed, URL_A and URL_B"},
      {__LINE__, {kUrlA}, "two URLs are needed, URL_A and URL_B"},
      {__LINE__, {kUrlA, kUrlB, kUrlB}, "two URLs are needed, URL_A and URL_B"},
      {__LINE__, {"--fast", kUrlA, kUrlB}, "unknown option --fast"},
      {__LINE__, {kUrlA, kUrlB, "--archive"}, "--archive needs a value"},
      {__LINE__, {kUrlA, "ftp://x"}, "\"ftp://x\" is not an http:// URL"},
      {__LINE__, {kUrlA, "http://127.0.0.1:3030/"}, "URL_A and URL_B name the same store"},
      {__LINE__,
       {"--accept-reset", "http://127.0.0.1:9", kUrlA, kUrlB},
       "--accept-reset http://127.0.0.1:9 names neither URL_A nor URL_B"},
      {__LINE__, {"--timeout", "0", kUrlA, kUrlB}, "--timeout takes whole seconds, 1 to 86400"},
      {__LINE__, {"--timeout", "1.5", kUrlA, kUrlB}, "--timeout takes whole seconds"},
  };
  for (const Case& c : cases) {
    CaseTrace trace(c.line);
    const auto options = parse_command_line(c.arguments);
    // Ends the test if a row is accepted, since the next line reads an error that would not be
    // there.
    ASSERT_FALSE(options.ok());
    EXPECT_EQ(options.error(), c.error);
  }
}

}  // namespace
}  // namespace orvanta::sync
