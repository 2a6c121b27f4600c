/*
 * Runs the journal against real files in a temporary directory. A Journal object stands for one
 * run: when it goes out of scope its lock is given up, and the next open reads back what it left.
 * All opens wait 0 ms, so a lock still held fails at once instead of stalling the test.
 */
#include "remind/journal.h"

#include <gtest/gtest.h>

#include "base/testing/temp_dir.h"

namespace orvanta::remind {
namespace {

using namespace std::chrono_literals;

const client::Url kUrl{"127.0.0.1", 3030};
constexpr Millis kStart = 1'894'784'400'000;  // 2030-01-16T09:00:00Z

Journal open(const TempDir& dir) {
  auto journal = Journal::open(dir.path() + "/state", kUrl, 0ms);
  EXPECT_TRUE(journal.ok()) << (journal.ok() ? "" : journal.error());
  return std::move(journal).value();
}

TEST(Journal, KeepsWhatWasNotifiedUntilAGoodRunStartsAfresh) {
  const TempDir dir;
  {
    Journal journal = open(dir);
    EXPECT_FALSE(journal.since());
    // Comes before remember because it writes the header that the notified lines must follow.
    ASSERT_TRUE(journal.start_from(kStart).ok());
    ASSERT_TRUE(journal.remember("a 2030-01-16T09:05:00.000Z").ok());
    ASSERT_TRUE(journal.remember("b 2030-01-16T09:05:00.000Z").ok());
  }
  {
    Journal journal = open(dir);
    EXPECT_EQ(journal.since(), kStart);
    EXPECT_TRUE(journal.notified("a 2030-01-16T09:05:00.000Z"));
    EXPECT_TRUE(journal.notified("b 2030-01-16T09:05:00.000Z"));
    EXPECT_FALSE(journal.notified("c 2030-01-16T09:05:00.000Z"));
    // Ends the second run: the start moves on by 60,000 ms and both keys are forgotten.
    ASSERT_TRUE(journal.start_from(kStart + 60'000).ok());
  }
  Journal journal = open(dir);
  EXPECT_EQ(journal.since(), kStart + 60'000);
  EXPECT_FALSE(journal.notified("a 2030-01-16T09:05:00.000Z"));
  // Compares the bytes: one header, with 09:01 as its start, and no trace of the two notified
  // lines.
  EXPECT_EQ(dir.read("state/127.0.0.1_3030.journal"),
            "{\"journal\":\"orvanta-remind\",\"since\":\"2030-01-16T09:01:00.000Z\",\"url\":"
            "\"http://127.0.0.1:3030\",\"version\":1}\n");
}

TEST(Journal, DropsALineCutShortAndRefusesOneItCannotRead) {
  const TempDir dir;
  // The temporary Journal dies at the end of this statement and frees the lock for the opens
  // below.
  ASSERT_TRUE(open(dir).start_from(kStart).ok());
  const std::string header = dir.read("state/127.0.0.1_3030.journal");
  // The second record lacks its closing characters and line feed, as if the run had died while
  // writing it.
  dir.write("state/127.0.0.1_3030.journal", header + "{\"notified\":\"a\"}\n{\"notified\":\"b");
  {
    Journal journal = open(dir);
    EXPECT_TRUE(journal.notified("a"));
    EXPECT_FALSE(journal.notified("b"));
    ASSERT_TRUE(journal.remember("c").ok());
  }
  // Shows that "b" was cut from the file too: had it only been skipped, "c" would stand on the
  // same line after it.
  EXPECT_EQ(dir.read("state/127.0.0.1_3030.journal"),
            header + "{\"notified\":\"a\"}\n{\"notified\":\"c\"}\n");

  // This line is complete, so it counts as damage and is not dropped as a torn end.
  dir.write("state/127.0.0.1_3030.journal", header + "{\"notified\":7}\n");
  auto damaged = Journal::open(dir.path() + "/state", kUrl, 0ms);
  ASSERT_FALSE(damaged.ok());
  EXPECT_EQ(damaged.error(), dir.path() +
                                 "/state/127.0.0.1_3030.journal is damaged at line 2: not a "
                                 "reminder notified (remove it to start afresh)");
  dir.write("state/127.0.0.1_3030.journal", "{\"archive\":\"orvanta-sync\"}\n");
  damaged = Journal::open(dir.path() + "/state", kUrl, 0ms);
  ASSERT_FALSE(damaged.ok());
  EXPECT_NE(damaged.error().find("line 1: not a journal of orvanta-remind"), std::string::npos);
}

TEST(Journal, OneRunAtATimeForAStore) {
  const TempDir dir;
  Journal first = open(dir);
  // `first` is still alive and holds the lock, so this must fail without waiting.
  auto second = Journal::open(dir.path() + "/state", kUrl, 0ms);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "another run for http://127.0.0.1:3030 holds " + dir.path() +
                                "/state/127.0.0.1_3030.lock");
  // Another store's journal is its own.
  EXPECT_TRUE(Journal::open(dir.path() + "/state", client::Url{"127.0.0.1", 13031}, 0ms).ok());
}

}  // namespace
}  // namespace orvanta::remind
