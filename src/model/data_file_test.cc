#include "model/data_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "base/testing/case_trace.h"
#include "base/unique_fd.h"
#include "model/app_state.h"
#include "model/entry_json.h"
#include "model/testing/numbered_entry.h"
#include "model/testing/recording_files.h"
#include "model/testing/told.h"

namespace orvanta::model {
namespace {

namespace fs = std::filesystem;

// Each test runs on its own fixture object and so in its own directory. The tests that count or
// list files depend on this: they see only what their own saves left.
class DataFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so it needs a writable string, which
    // afterwards holds the name of the new directory.
    std::string pattern = (fs::temp_directory_path() / "orvanta-model-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    // Only the name is set here. A test that wants a file to load writes it first.
    path_ = dir_ + "/data.json";
  }
  // This overload of remove_all throws when it cannot delete something, so a test that takes write
  // permission from a subdirectory must give it back before it ends.
  void TearDown() override { fs::remove_all(dir_); }

  // The stream is a temporary, so the file is flushed and closed by the end of the statement,
  // before the caller loads it.
  void write(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
  // A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
  // comparison.
  std::string read(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The guard lives only until the returned list is made, so callers walk the list without holding
  // the lock.
  EntryList entries(const AppState& state) { return state.entries->lock().view(); }
  // The store's entries read back from their records.
  std::vector<Entry> read_back(const AppState& state) {
    std::vector<Entry> all;
    for (const EntryRef& stored : entries(state)) all.push_back(stored->entry());
    return all;
  }
  // Saves and returns what the save's report tells on standard output and standard error.
  std::pair<std::string, std::string> save(const AppState& state) {
    testing::Told report = testing::told(state.save());
    return {std::move(report.out), std::move(report.err)};
  }

  std::string dir_;
  std::string path_;
};

// One entry in each accepted form: an object that leaves out several fields, then an array with
// all eleven values in declaration order. Both carry the same id, and loading must still yield two
// entries.
constexpr std::string_view kTwoEntries =
    R"([{"id":"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d","template_type":"t","title":"one",)"
    R"("details":{"deep":[[[]]]},"created_at":"2024-05-01T10:00:00Z"},)"
    R"(["0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d","t","two","",[],null,"Active",null,null,)"
    R"("2024-05-01T10:00:00Z",null]])";

TEST_F(DataFileTest, SavedFileReadsBackIntoAnEqualStore) {
  write(std::string(kTwoEntries));
  AppState state = AppState::new_(path_);
  ASSERT_EQ(entries(state).size(), 2u);
  EXPECT_EQ(read_back(state)[1].title, "two");
  auto [out, err] = save(state);
  EXPECT_EQ(out, "Database saved to " + path_ + "\n");
  EXPECT_EQ(err, "");
  AppState again = AppState::new_(path_);
  ASSERT_EQ(entries(again).size(), 2u);
  EXPECT_EQ(read_back(again), read_back(state));
  const std::string text = read(path_);
  // Loading a saved file and saving it again must give the same bytes, so no default may be filled
  // in differently the second time.
  save(again);
  EXPECT_EQ(read(path_), text);
}

TEST_F(DataFileTest, EmptyStoreIsSavedAsTwoBytesAndMissingFileIsNotCreatedByLoading) {
  AppState state = AppState::new_(path_);
  EXPECT_TRUE(entries(state).empty());
  // This has to be checked before the save, which creates the file.
  EXPECT_FALSE(fs::exists(path_));
  save(state);
  EXPECT_EQ(read(path_), "[]");
}

TEST_F(DataFileTest, ExistingModeIsKept) {
  write("[]");
  // chmod is not filtered by the umask, as a mode given at creation would be. 0640 is neither
  // mkstemp's 0600 nor the 0644 a new file gets under umask 022, so it survives only if the save
  // carries it over.
  ASSERT_EQ(::chmod(path_.c_str(), 0640), 0);
  save(AppState::new_(path_));
  struct stat info {};
  ASSERT_EQ(::stat(path_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  // No temporary file stays behind.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& file : fs::directory_iterator(dir_)) ++files;
  EXPECT_EQ(files, 1u);
}

TEST_F(DataFileTest, UnreadableFileIsKeptUnderAnotherNameOnce) {
  write("[{\"title\":");
  AppState state = AppState::new_(path_);
  EXPECT_TRUE(entries(state).empty());
  // The store came up empty, so without a kept copy this save would destroy the only text there
  // was.
  auto [out, err] = save(state);
  EXPECT_NE(err.find("kept as " + path_ + ".unreadable-"), std::string::npos) << err;
  // The end of the kept file's name is not fixed, so it is found as whatever stands beside the
  // data file.
  std::vector<std::string> kept;
  for (const auto& file : fs::directory_iterator(dir_)) {
    if (file.path().string() != path_) kept.push_back(file.path().string());
  }
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(read(kept[0]), "[{\"title\":");
  EXPECT_EQ(read(path_), "[]");
  // By now the data file is one the store wrote itself, so there is nothing left to keep and
  // nothing to tell.
  auto second = save(state);
  EXPECT_EQ(second.second, "");
}

TEST_F(DataFileTest, NestingOneLevelDeeperThanARequestStillLoads) {
  // details nested as deep as a request body allows: 126 levels inside the entry object.
  std::string details = std::string(126, '[') + std::string(126, ']');
  std::string body = R"({"template_type":"t","title":"x","details":)" + details + "}";
  json::Reader reader(body, json::kRequestDepthLimit);
  auto entry = read_entry(reader);
  ASSERT_TRUE(entry.ok()) << entry.error().detail();
  EntryList loaded;
  std::string file;
  // The entry object makes 127 levels of the 126, and the list around it makes 128, exactly
  // kDataFileDepthLimit.
  write_entries(file, std::vector<Entry>{*entry}, json::Style::kPretty);
  EXPECT_TRUE(parse_data_file(file, loaded));
  // One level more than a body accepts does not load.
  loaded.clear();
  EXPECT_FALSE(parse_data_file("[[" + file.substr(1) + "]", loaded));
}

TEST(ParseDataFile, LargeFilesReadInPartsAsTheyWouldWhole) {
  // Enough entries for the file to be read in parts by several threads, one with a list of
  // objects in its details.
  std::vector<Entry> entries;
  for (int i = 0; i < 8000; ++i) {
    Entry entry;
    entry.id = Uuid::random_v4();
    entry.template_type = "task";
    entry.title = "entry " + std::to_string(i) + std::string(300, 'x');
    entry.tags = {"home", "t" + std::to_string(i % 7)};
    entry.created_at = Timestamp::now();
    // from_canonical does not check its input, so this literal must already have no white space
    // and its keys in order.
    if (i == 4500) entry.details = JsonText::from_canonical(R"([{"a":1},{"b":[2,{"c":3}]}])");
    entries.push_back(entry);
  }
  std::vector<std::string> expected;
  // The stored text of each original entry is the yardstick for every form of the file, however it
  // was laid out or split.
  for (const Entry& entry : entries) expected.push_back(StoredEntry::make(entry)->text);
  std::string pretty;
  write_entries(pretty, entries, json::Style::kPretty);
  std::string compact;
  write_entries(compact, entries, json::Style::kCompact);
  // 1u << 20 is 1,048,576 bytes. The 300 filler letters in 8000 titles alone come to 2,400,000, so
  // shortening them or lowering the count can trip this check.
  ASSERT_GT(pretty.size(), 1u << 20);
  // The same file with the inner objects of entry 4500 moved to where entries start: still one
  // entry each, read another way.
  std::string moved = pretty;
  // At two spaces a level, entries stand at 2, their keys at 4, the elements of details at 6, the
  // key "b" at 8 and its elements at 10. The pattern of a comma, a line break, ten spaces and a
  // brace therefore finds {"c":3}, and its 13 characters become the five that precede an entry.
  for (std::size_t at = moved.find(",\n          {"); at != std::string::npos;
       at = moved.find(",\n          {", at)) {
    moved.replace(at, 13, ",\n  {");
  }
  // If the indentation ever changed, the search would find nothing and the moved case would
  // silently repeat the plain one.
  ASSERT_TRUE(moved != pretty);
  std::string missing_title = pretty;
  missing_title.replace(missing_title.find("\"title\": \"entry 2000"), 8, "\"name\"");

  struct Case {
    int line;
    std::string text;
    bool loads;
  };
  const Case cases[] = {
      {__LINE__, pretty, true},
      {__LINE__, compact, true},
      {__LINE__, "\n\t " + pretty + " \r\n", true},
      {__LINE__, moved, true},
      {__LINE__, pretty.substr(0, pretty.size() - 1) + ",\n]", false},  // a trailing comma
      {__LINE__, pretty + "x", false},
      {__LINE__, pretty.substr(0, pretty.size() - 1), false},  // the bracket missing
      {__LINE__, missing_title, false},
  };
  for (const Case& c : cases) {
    // The cases have no names, so a failure is traced by the source line of its row in the table.
    SCOPED_TRACE(::testing::Message() << "line " << c.line);
    EntryList loaded;
    ASSERT_EQ(parse_data_file(c.text, loaded), c.loads);
    // After a refusal only the return value counts; what the list then holds is not checked.
    if (!c.loads) continue;
    ASSERT_EQ(loaded.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      // An assertion rather than an expectation, so one shift in the order does not report
      // thousands of entries.
      ASSERT_EQ(loaded[i]->text, expected[i]) << i;
    }
  }
}

TEST_F(DataFileTest, DirectoryInPlaceOfTheFileFailsTheSave) {
  fs::create_directory(path_);
  AppState state = AppState::new_(path_);
  // Loading does not fail on a path it cannot read as a file. The store is empty and usable, and
  // the trouble is told by the save.
  EXPECT_TRUE(entries(state).empty());
  auto [out, err] = save(state);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "CRITICAL ERROR: Could not save data.json: Is a directory (os error 21)\n");
  // A failed save must leave whatever stood at the path.
  EXPECT_TRUE(fs::is_directory(path_));
}

// The save puts the file together from texts it keeps per entry. Whatever changed between two
// saves, the file holds what the writer makes of the whole store.
TEST_F(DataFileTest, EverySaveWritesTheWriterFormOfTheStoreAsItIsNow) {
  AppState state = AppState::new_(path_);
  auto make = [](int i, std::string_view title) {
    Entry entry;
    entry.id = Uuid::random_v4();
    entry.template_type = "task";
    entry.title = std::string(title) + " " + std::to_string(i);
    entry.tags = {"a", "b"};
    // The tab has to be escaped in JSON, as do the quotes in the first titles, so the texts are
    // longer in the file than in memory.
    entry.details = JsonText::of(json::Object{{"n", json::Value(i)}, {"s", json::Value("x\ty")}});
    entry.created_at = Timestamp{1'700'000'000 + i, 123'000};
    return StoredEntry::make(entry);
  };
  // The guard is released when the edit returns, before the next step saves.
  auto change = [&state](auto edit) {
    StoreGuard guard = state.entries->lock();
    edit(guard.change());
  };
  // The expected text is laid out from the entries alone, with nothing kept from earlier saves, so
  // a stale or misplaced piece shows as a difference. Each step builds on the store and the file
  // the step before it left, so their order matters.
  auto saved_is_store = [&](const char* step) {
    save(state);
    std::string expected;
    write_entries(expected, read_back(state), json::Style::kPretty);
    EXPECT_EQ(read(path_), expected) << step;
  };
  saved_is_store("empty");
  // More entries than one vectored write takes.
  change([&](auto& list) {
    for (int i = 0; i < 300; ++i) list.push_back(make(i, "first \"quoted\""));
  });
  saved_is_store("loaded");
  change([&](auto& list) { list.push_back(make(300, "appended")); });
  saved_is_store("appended");
  // The title shrinks from 16 bytes in the file, counting the backslashes, to 8, so every later
  // entry moves 8 bytes forward without having changed.
  change([&](auto& list) { list[5] = make(5, "replaced"); });
  saved_is_store("replaced");
  // Something else changes a byte of the file in place: the next save, which would copy the
  // texts of unchanged entries from there, lays them all out anew.
  {
    // Opening for both input and output does not truncate, so the file keeps its size and only one
    // byte in the middle differs.
    std::fstream file(path_, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(read(path_).size() / 2));
    file.put('#');
  }
  change([&](auto& list) { list.push_back(make(301, "after the file was changed")); });
  saved_is_store("after the file was changed");
  change([&](auto& list) {
    // The later index goes first: erasing the front beforehand would make 150 mean another entry.
    list.erase(list.begin() + 150);
    list.erase(list.begin());
  });
  saved_is_store("erased");
  // The same record now stands at two places, so a position remembered per record cannot describe
  // both.
  change([&](auto& list) { list.push_back(list[10]); });
  saved_is_store("one record twice");
  change([&](auto& list) { list.erase(list.begin() + 40, list.begin() + 60); });
  saved_is_store("many erased together");
  change([&](auto& list) { list.clear(); });
  saved_is_store("emptied");
  // An empty list has no line breaks, so nothing of the previous file's layout can be reused
  // around the first entry.
  change([&](auto& list) { list.push_back(make(1, "again")); });
  saved_is_store("one again");
}

using testing::numbered;
using testing::pretty_file;
using testing::RecordingFiles;

// A save copies the texts of unchanged entries from the file the save before wrote. Whatever
// else writes into that file meanwhile, even while the save copies from it, the save writes only
// what the store holds, says nothing beyond its usual line, and the next save too.
TEST_F(DataFileTest, ASaveCopiesOnlyWhatTheSaveBeforeWrote) {
  struct Case {
    int line;
    const char* what;
    // Done to the file the save copies from once the save has handed on its first piece.
    std::function<void(const std::string& path, const std::string& text)> meddle;
  };
  auto overwrite = [](const std::string& path, std::size_t at, char byte) {
    UniqueFd file(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    ASSERT_EQ(::pwrite(file.get(), &byte, 1, static_cast<off_t>(at)), 1);
  };
  const Case cases[] = {
      {__LINE__, "a byte of a title",
       [&](const std::string& path, const std::string& text) {
         overwrite(path, text.find("\"entry 350\"") + 7, '#');
       }},
      {__LINE__, "a byte between two entries",
       [&](const std::string& path, const std::string& text) {
         overwrite(path, text.rfind("},\n  {", text.find("\"entry 350\"")) + 1, ' ');
       }},
      {__LINE__, "the file cut short",
       [](const std::string& path, const std::string& text) {
         ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(text.find("\"entry 300\""))), 0);
       }},
  };
  for (const Case& c : cases) {
    const CaseTrace trace(c.line, c.what);
    fs::remove(path_);
    std::function<void()> meddle;
    auto replacer = [&meddle](const std::string& path, const storage::ContentSource& content,
                              std::string_view suffix) {
      return storage::replace_file(
          path,
          [&](const storage::ContentWriter& write, bool in_place) {
            return content(
                [&](std::string_view piece) {
                  if (meddle) std::exchange(meddle, nullptr)();
                  return write(piece);
                },
                in_place);
          },
          suffix);
    };
    EntryList list;
    for (int i = 0; i < 400; ++i) list.push_back(numbered(i));
    AppState state{path_, std::make_shared<EntryStore>(std::move(list), replacer)};
    save(state);
    const std::string first = read(path_);
    // What is meddled with lies past the first piece handed on.
    ASSERT_GT(first.find("\"entry 300\""), 64u * 1024 + 4096);
    state.entries->lock().change().push_back(numbered(400));
    meddle = [&] { c.meddle(path_, first); };
    EXPECT_EQ(save(state), std::make_pair("Database saved to " + path_ + "\n", std::string()));
    EXPECT_FALSE(meddle);
    EXPECT_EQ(read(path_), pretty_file(entries(state)));
    state.entries->lock().change().push_back(numbered(401));
    save(state);
    EXPECT_EQ(read(path_), pretty_file(entries(state)));
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& file : fs::directory_iterator(dir_)) ++files;
    EXPECT_EQ(files, 1u);  // no temporary file left
  }
}

TEST_F(DataFileTest, ConcurrentSavesWriteInTheOrderOfTheirCopiesAndEndWithTheFinalStore) {
  RecordingFiles files;
  storage::FileReplacer record = files.replacer();
  AppState state{path_, std::make_shared<EntryStore>(
                            EntryList{}, [&record](const std::string& path,
                                                   const storage::ContentSource& content,
                                                   std::string_view suffix) {
                              (void)record(path, content, suffix);
                              return storage::replace_file(path, content, suffix);
                            })};
  constexpr int kThreads = 8;
  constexpr int kChanges = 25;
  std::mutex telling;
  std::string out;  // what the reports tell on standard output, in the order they are told
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&state, &telling, &out, t] {
      for (int i = 0; i < kChanges; ++i) {
        state.entries->lock().change().push_back(numbered(t * kChanges + i));
        if (i % 5 == 0) (void)state.entries->list_answer();
        const SaveReport report = state.save();
        std::lock_guard lock(telling);
        out += testing::told(report).out;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  const auto written = files.written();
  ASSERT_EQ(written.size(), std::size_t{kThreads * kChanges});
  // Only appends: each write holds the one before it, up to its closing bracket, and maybe more.
  for (std::size_t i = 1; i < written.size(); ++i) {
    const std::string& before = written[i - 1];
    const std::string_view held = std::string_view(before).substr(0, before.size() - 2);
    EXPECT_TRUE(written[i].starts_with(held)) << "write " << i << " lost entries";
  }
  const std::string final_text = pretty_file(entries(state));
  EXPECT_EQ(written.back(), final_text);
  EXPECT_EQ(read(path_), final_text);
  std::size_t lines = 0;
  for (std::size_t at = out.find("Database saved to "); at != std::string::npos;
       at = out.find("Database saved to ", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, written.size());
  // Nothing left over from the list bodies made meanwhile: the one for now is the final list.
  std::vector<Entry> sorted;
  for (const EntryRef& stored : entries(state)) sorted.push_back(stored->entry());
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Entry& a, const Entry& b) { return a.created_at > b.created_at; });
  std::string list;
  write_entries(list, sorted, json::Style::kCompact);
  const auto answer = state.entries->list_answer();
  const ListBody& body = answer->body();
  std::string copied(body.size(), '\0');
  ListBody::Cursor cursor;
  EXPECT_EQ(body.copy(cursor, copied), body.size());
  EXPECT_EQ(copied, list);
}

// A directory that refuses new files (for a user other than root) but a data file that may be
// written: saves write in place and say once that this is not crash-safe.
TEST_F(DataFileTest, InPlaceSavesSayOnceThatTheyAreNotCrashSafe) {
  const std::string locked = dir_ + "/locked";
  // mkdtemp makes the directory 0700, and the child, once it is another user, still has to pass
  // through it.
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(locked.c_str(), 0755), 0);
  const std::string data = locked + "/data.json";
  std::ofstream(data) << "[]";
  // The child may not own the file, so everyone needs write permission, which the umask could have
  // removed at creation.
  ASSERT_EQ(::chmod(data.c_str(), 0666), 0);
  ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
  int err[2];
  ASSERT_EQ(::pipe(err), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The group is given up before the user, since without root the group could no longer be
  // changed. The child leaves only through _exit, so it never runs the fixture's cleanup, which
  // would delete the directory under the parent. Codes 2 and 3 tell a failed switch of user from a
  // failed write.
  if (child == 0) {
    // Root writes anywhere: the child gives that up first.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    ::dup2(err[1], STDERR_FILENO);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    AppState state = AppState::new_(data);
    state.entries->lock().change().push_back(numbered(7));
    // Two saves, so that a message told each time would appear twice in the pipe.
    for (int save = 0; save < 2; ++save) {
      if (write_all(STDERR_FILENO, testing::told(state.save()).err) != 0) ::_exit(3);
    }
    ::_exit(0);
  }
  ::close(err[1]);
  // The parent's write end is closed, so read returns 0 once the child has exited. Were it still
  // open, the loop would wait for ever.
  std::string written;
  char buffer[512];
  for (ssize_t got; (got = ::read(err[0], buffer, sizeof buffer)) > 0;) {
    written.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(err[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(written,
            "orvanta: saves in this directory are not crash-safe: no temporary file can "
            "be created beside " +
                data +
                " (Permission denied (os error 13)), so every save rewrites it in "
                "place, and a crash or power loss during a save can leave it half rewritten\n");
  // The warning does not stand for a failure: the new entry must be in the file.
  const std::string text = read(data);
  EXPECT_NE(text.find("\"title\": \"entry 7\""), std::string::npos) << text;
  ::chmod(locked.c_str(), 0755);
}

}  // namespace
}  // namespace orvanta::model
