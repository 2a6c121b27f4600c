/*
 * Exercises the archive against real files in a temporary directory: replay, torn and damaged
 * journals, compaction and locking. The tests close an archive by ending its scope before opening
 * the pair again, because the lock lasts as long as the object and the open() helper does not
 * wait. Journals are also read and rewritten directly, to imitate what a crash leaves.
 */
#include "sync/archive.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "base/testing/temp_dir.h"

namespace orvanta::sync {
namespace {

using namespace std::chrono_literals;

constexpr const char* kUrlA = "http://127.0.0.1:3030";
constexpr const char* kUrlB = "http://127.0.0.1:13031";

// Spreads n over the last two bytes, so ids differ for n from 0 to 65535: 258 gives bytes 1 and 2.
model::Uuid id_of(int n) {
  model::Uuid id;
  id.bytes[15] = static_cast<std::uint8_t>(n);
  id.bytes[14] = static_cast<std::uint8_t>(n >> 8);
  return id;
}

// The two tags differ and so do the two run numbers (for a nonzero run), so a mix-up of the sides
// shows in a comparison.
Record record(const std::string& title, std::uint64_t run = 1) {
  Record r;
  r.fields.template_type = "task";
  r.fields.title = title;
  r.fields.tags = {"home"};
  r.fields.details = model::JsonText::from_canonical(R"({"done":false})");
  r.tags = {"2030-01-01T10:00:00Z", "2030-01-02T11:00:00.5Z"};
  r.written = {run, 0};
  return r;
}

Archive open(const TempDir& dir, const char* a = kUrlA, const char* b = kUrlB) {
  auto archive = Archive::open(dir.path(), a, b, 0ms);
  EXPECT_TRUE(archive.ok()) << (archive.ok() ? "" : archive.error());
  return std::move(archive).value();
}

std::string journal_of(const Archive& archive) { return archive.path() + "/journal"; }

std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// kUrlB sorts before kUrlA ('1' before '3' in the port), so the usual order here is the swapped
// one. The last record's written {2, 0} is stored as [0,2], comes back as {2, 0} for (A, B), and
// reads {0, 2} for (B, A).
TEST(Archive, ReplaysWhatWasAppendedInEitherOrderOfTheUrls) {
  const TempDir dir;
  model::Uuid pair;
  {
    Archive archive = open(dir);
    pair = archive.pair();
    EXPECT_FALSE(archive.runs());
    ASSERT_TRUE(archive.keep(id_of(1), record("One")).ok());
    ASSERT_TRUE(archive.keep(id_of(2), record("Two")).ok());
    ASSERT_TRUE(archive.keep(id_of(1), record("One again", 2)).ok());
    ASSERT_TRUE(archive.forget(id_of(2)).ok());
    ASSERT_TRUE(archive.count_run(2).ok());
  }
  {
    const Archive again = open(dir);
    EXPECT_EQ(again.pair(), pair);
    EXPECT_EQ(again.runs(), 2u);
    ASSERT_EQ(again.records().size(), 1u);
    EXPECT_EQ(*again.find(id_of(1)), record("One again", 2));
  }
  // The URLs the other way round name the same archive, with the sides swapped.
  const Archive swapped = open(dir, kUrlB, kUrlA);
  const Record* one = swapped.find(id_of(1));
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->tags[kA], record("x").tags[kB]);
  EXPECT_EQ(one->written[kB], 2u);
}

TEST(Archive, DropsALineTornByACrashAndRefusesADamagedOne) {
  const TempDir dir;
  std::string journal;
  {
    Archive archive = open(dir);
    journal = journal_of(archive);
    ASSERT_TRUE(archive.keep(id_of(1), record("One")).ok());
  }
  const std::string whole = read(journal);
  // Three torn ends: a line cut in the middle, a complete object that lacks only its newline, and
  // zero bytes that do end in a newline. All must be dropped, so the run number 3 must not appear.
  for (const std::string& torn : {std::string(R"({"id":"00000000-0000-0000-0000-00000)"),
                                  std::string(R"({"runs":3})"), std::string(12, '\0') + "\n"}) {
    std::ofstream(journal, std::ios::binary | std::ios::trunc) << whole << torn;
    {
      Archive archive = open(dir);
      EXPECT_EQ(archive.records().size(), 1u);
      EXPECT_FALSE(archive.runs());
      ASSERT_TRUE(archive.count_run(1).ok());  // appended after the cut, on a line of its own
    }
    EXPECT_EQ(open(dir).runs(), 1u);
    // Byte for byte, so the cut must fall exactly after the last whole line.
    EXPECT_EQ(read(journal), whole + "{\"runs\":1}\n");
  }
  // A line that does not read, with more after it, is damage, not a torn end.
  std::ofstream(journal, std::ios::binary | std::ios::trunc)
      << whole << "{\"runs\":\n{\"runs\":4}\n";
  auto damaged = Archive::open(dir.path(), kUrlA, kUrlB, 0ms);
  ASSERT_FALSE(damaged.ok());
  EXPECT_NE(damaged.error().find("damaged at line 3"), std::string::npos) << damaged.error();
}

// 300 records, the header and the counter make 302 lines, well above the limit of 88 for 10
// records. The rewrite leaves 12, about a twenty-fifth, hence the size check against a tenth.
TEST(Archive, CompactsAGrownJournalToTheSameState) {
  const TempDir dir;
  std::string journal;
  {
    Archive archive = open(dir);
    journal = journal_of(archive);
    for (int round = 0; round < 30; ++round) {
      for (int n = 0; n < 10; ++n) {
        ASSERT_TRUE(archive.keep(id_of(n), record("Round " + std::to_string(round))).ok());
      }
    }
    ASSERT_TRUE(archive.count_run(7).ok());
    const auto before = std::filesystem::file_size(journal);
    ASSERT_TRUE(archive.compact_if_grown().ok());
    EXPECT_LT(std::filesystem::file_size(journal), before / 10);
    // Fails to show up in the reopened archive below if appends still go to the file that
    // compaction replaced.
    ASSERT_TRUE(archive.keep(id_of(99), record("After")).ok());  // still appends
  }
  const Archive again = open(dir);
  EXPECT_EQ(again.records().size(), 11u);
  EXPECT_EQ(again.find(id_of(3))->fields.title, "Round 29");
  EXPECT_EQ(again.runs(), 7u);
  // Compaction must leave no temporary file beside the journal and the lock.
  for (const auto& entry : std::filesystem::directory_iterator(again.path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "journal" || name == "lock") << name;
  }
}

// flock conflicts between separate opens of a file even within one process, so no second process
// is needed. The URLs are reversed to show that both orders share one lock.
TEST(Archive, ASecondOpenOfThePairWaitsForTheLock) {
  const TempDir dir;
  const Archive first = open(dir);
  const auto start = std::chrono::steady_clock::now();
  auto second = Archive::open(dir.path(), kUrlB, kUrlA, 300ms);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
  ASSERT_FALSE(second.ok());
  EXPECT_NE(second.error().find("another run of this pair holds"), std::string::npos);
  // Another pair in the same directory is not held.
  EXPECT_TRUE(Archive::open(dir.path(), kUrlA, "http://127.0.0.1:13032", 0ms).ok());
}

}  // namespace
}  // namespace orvanta::sync
