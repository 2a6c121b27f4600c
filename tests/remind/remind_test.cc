// orvanta-remind against the real server: each run given its "now" (ORVANTA_REMIND_NOW), its
// notifications made by a command that records its arguments.
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/testing/temp_dir.h"
#include "blackbox/server_process.h"
#include "blackbox/tool_process.h"

namespace orvanta::testing {
namespace {

// The page's clock in the browser tests: Wednesday 16 January 2030, 10:00 in Berlin.
constexpr const char* kStart = "2030-01-16T09:00:00Z";

// "2030-01-16T09:05:00Z": `minutes` (and seconds) after kStart.
std::string after_start(int minutes, int seconds = 0) {
  char text[32];
  std::snprintf(text, sizeof text, "2030-01-16T%02d:%02d:%02dZ", 9 + minutes / 60, minutes % 60,
                seconds);
  return text;
}

class Remind : public ::testing::Test {
 protected:
  void SetUp() override {
    start_server();
    // Records each call as its arguments in brackets: the fixed word, the title, the text.
    tools_.write("notify", "#!/bin/sh\nfor word in \"$@\"; do printf '[%s]' \"$word\"; done >> " +
                               tools_.file("calls") + "\necho >> " + tools_.file("calls") + "\n");
    std::filesystem::permissions(tools_.file("notify"), std::filesystem::perms::owner_all);
  }

  void start_server() { server_ = std::make_unique<ServerProcess>(data_); }
  void stop_server() { server_.reset(); }

  // A run at `now`, with the test hooks in `environment`.
  ToolRun run(const std::string& now,
              std::vector<std::pair<std::string, std::string>> environment = {},
              const std::string& notify = "") {
    environment.emplace_back("ORVANTA_REMIND_NOW", now);
    environment.emplace_back("TZ", "Europe/Berlin");
    return run_program(ORVANTA_REMIND_BINARY,
                       {"--state", tools_.file("state"), "--notify-command",
                        notify.empty() ? tools_.file("notify") + " reminder" : notify},
                       environment);
  }

  void create(const std::string& type, const std::string& title, const std::string& date,
              const std::string& details) {
    const HttpResponse response =
        request("POST", "/api/entries",
                R"({"template_type":")" + type + R"(","title":")" + title + R"(","event_date":")" +
                    date + R"(","details":)" + details + "}");
    ASSERT_EQ(response.status, 200) << response.body;
  }

  // Every call so far, one line each.
  std::vector<std::string> calls() const {
    std::vector<std::string> lines;
    if (!tools_.exists("calls")) return lines;
    std::istringstream text(tools_.read("calls"));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
  }

  // How many calls were made with each line.
  std::map<std::string, int> counted() const {
    std::map<std::string, int> counts;
    for (const std::string& line : calls()) ++counts[line];
    return counts;
  }

  std::string journal() const { return tools_.read("state/127.0.0.1_3030.journal"); }

  TempDir data_;
  TempDir tools_;
  std::unique_ptr<ServerProcess> server_;
};

TEST_F(Remind, NotifiesEachReminderOnceAcrossTenRuns) {
  // Due yesterday: before the first run, which only records its start.
  create("task", "Yesterday", "2030-01-15T09:00:00Z", R"({"done":false,"remind":["PT0M"]})");
  ToolRun first = run(kStart);
  EXPECT_EQ(first.status, 0) << first.err;

  create("task", "Call the bank", after_start(3), R"({"done":false,"remind":["PT0M","PT2M"]})");
  // Due at the same moment as the bank's first reminder: two notifications.
  create("event", "Stand-up", after_start(3), R"({"place":"","remind":["PT2M"]})");
  create("task", "Done already", after_start(2), R"({"done":true,"remind":["PT0M"]})");
  // Daily since yesterday: today's occurrence reminds.
  create("event", "Pills", "2030-01-15T09:05:00Z",
         R"({"place":"","repeat":{"every":1,"unit":"day"},"remind":["PT0M"]})");
  const std::vector<std::size_t> expected_after = {2, 2, 3, 3, 4, 4, 5, 5, 5, 5};
  for (int minute = 1; minute <= 10; ++minute) {
    SCOPED_TRACE("the run at " + after_start(minute));
    if (minute == 7) {
      // Added after the run at 09:06, its reminder at 09:06:30 already past: still told.
      create("task", "Late", after_start(6, 30), R"({"done":false,"remind":["PT0M"]})");
    }
    const ToolRun each = run(after_start(minute));
    EXPECT_EQ(each.status, 0) << each.err;
    EXPECT_EQ(calls().size(), expected_after[static_cast<std::size_t>(minute - 1)]);
  }
  EXPECT_EQ(counted(), (std::map<std::string, int>{
                           {"[reminder][Call the bank][Due at 10:03]", 2},
                           {"[reminder][Stand-up][Starts at 10:03]", 1},
                           {"[reminder][Pills][Starts at 10:05]", 1},
                           {"[reminder][Late][Due at 10:06]", 1},
                       }));
}

TEST_F(Remind, ARunWithoutTheServiceIsNoRun) {
  ASSERT_EQ(run(kStart).status, 0);
  create("task", "Water the plants", after_start(2), R"({"done":false,"remind":["PT0M"]})");
  const std::string before = journal();
  stop_server();
  const ToolRun down = run(after_start(3));
  EXPECT_EQ(down.status, 1);
  EXPECT_NE(down.err.find("orvanta-remind: cannot read the entries: "), std::string::npos)
      << down.err;
  EXPECT_TRUE(calls().empty());
  EXPECT_EQ(journal(), before);

  // What fell due meanwhile comes with the next good run; a notification that fails comes again.
  start_server();
  const ToolRun failing = run(after_start(4), {}, "false");
  EXPECT_EQ(failing.status, 3);
  EXPECT_NE(failing.err.find("could not notify “Water the plants”: false exited with status 1"),
            std::string::npos)
      << failing.err;
  EXPECT_EQ(run(after_start(5)).status, 0);
  EXPECT_EQ(run(after_start(6)).status, 0);
  EXPECT_EQ(calls(), std::vector<std::string>{"[reminder][Water the plants][Due at 10:02]"});
}

TEST_F(Remind, AKillBetweenNotifyingAndRememberingRepeatsThatOneOnce) {
  ASSERT_EQ(run(kStart).status, 0);
  create("task", "First", after_start(1), R"({"done":false,"remind":["PT0M"]})");
  create("task", "Second", after_start(2), R"({"done":false,"remind":["PT0M"]})");
  const ToolRun killed = run(after_start(3), {{"ORVANTA_REMIND_KILL_AFTER", "1"}});
  EXPECT_EQ(killed.signal, SIGKILL);
  EXPECT_EQ(calls(), std::vector<std::string>{"[reminder][First][Due at 10:01]"});
  EXPECT_EQ(run(after_start(4)).status, 0);
  EXPECT_EQ(run(after_start(5)).status, 0);
  EXPECT_EQ(counted(), (std::map<std::string, int>{{"[reminder][First][Due at 10:01]", 2},
                                                   {"[reminder][Second][Due at 10:02]", 1}}));

  // Killed after the second of two: the first was remembered, the second comes again.
  create("task", "Third", after_start(6), R"({"done":false,"remind":["PT0M"]})");
  create("task", "Fourth", after_start(7), R"({"done":false,"remind":["PT0M"]})");
  EXPECT_EQ(run(after_start(8), {{"ORVANTA_REMIND_KILL_AFTER", "2"}}).signal, SIGKILL);
  EXPECT_EQ(run(after_start(9)).status, 0);
  EXPECT_EQ(run(after_start(10)).status, 0);
  const std::map<std::string, int> counts = counted();
  EXPECT_EQ(counts.at("[reminder][Third][Due at 10:06]"), 1);
  EXPECT_EQ(counts.at("[reminder][Fourth][Due at 10:07]"), 2);
}

}  // namespace
}  // namespace orvanta::testing
