/*
 * Checks parse_command_line in three steps: a line that gives each option a value, a line with
 * --state alone to show the defaults, and a table of lines that must be refused with an exact
 * message. The time and the kill count are passed as strings after the arguments, so the test sets
 * no environment variable.
 */
#include "remind/command_line.h"

#include <gtest/gtest.h>

#include "base/testing/case_trace.h"

namespace orvanta::remind {
namespace {

TEST(CommandLine, ReadsTheOptionsAndSaysWhatIsWrong) {
  auto options = parse_command_line({"--url", "http://127.0.0.1:13031", "--state", "/tmp/s",
                                     "--notify-command", " termux-notify  -t ", "--timeout", "5"},
                                    "2030-01-16T09:00:00Z", "2");
  ASSERT_TRUE(options.ok()) << options.error();
  EXPECT_EQ(options->url, (client::Url{"127.0.0.1", 13031}));
  EXPECT_EQ(options->state_directory, "/tmp/s");
  EXPECT_EQ(options->notify_command, (std::vector<std::string>{"termux-notify", "-t"}));
  EXPECT_EQ(options->timeout, std::chrono::seconds(5));
  // 2030-01-16T09:00:00Z in milliseconds since 1970, the form in which the time text is kept.
  EXPECT_EQ(options->now, 1'894'784'400'000);
  EXPECT_EQ(options->kill_after, 2);

  // Without the two trailing strings the time stays unset, and the address and the command fall
  // back to their defaults.
  options = parse_command_line({"--state", "/tmp/s"});
  ASSERT_TRUE(options.ok());
  EXPECT_EQ(options->url, (client::Url{"127.0.0.1", 3030}));
  EXPECT_EQ(options->notify_command,
            (std::vector<std::string>{"notify-send", "--app-name=orvanta"}));
  EXPECT_FALSE(options->now);

  struct Case {
    int line;
    std::vector<std::string> arguments;
    const char* error;
  };
  const Case cases[] = {
      {__LINE__, {"--url"}, "--url needs a value"},
      {__LINE__, {"--url", "ftp://x"}, "\"ftp://x\" is not an http:// URL"},
      {__LINE__, {"--notify-command", "  "}, "--notify-command needs a program"},
      {__LINE__, {"--timeout", "0"}, "--timeout takes whole seconds, 1 to 3600"},
      {__LINE__, {"--quiet"}, "unknown option --quiet"},
      {__LINE__, {"http://127.0.0.1:3030"}, "unexpected argument http://127.0.0.1:3030"},
  };
  for (const Case& c : cases) {
    // The row's own line number goes into the trace, so a failure points at the case and not at
    // this loop.
    const CaseTrace trace(c.line, c.error);
    auto refused = parse_command_line(c.arguments);
    // Stops the test here, since error() below is meaningful only for a refused line.
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), c.error);
  }
  EXPECT_EQ(parse_command_line({"--state", "/s"}, "soon").error(),
            "ORVANTA_REMIND_NOW is no timestamp");
}

}  // namespace
}  // namespace orvanta::remind
