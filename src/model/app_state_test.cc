#include "model/app_state.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "base/fault.h"
#include "model/data_file.h"
#include "model/entry_json.h"

namespace orvanta::model {
namespace {

namespace fs = std::filesystem;

class DataFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "orvanta-model-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    path_ = dir_ + "/data.json";
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
  std::string read(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::vector<EntryRef> entries(const AppState& state) { return state.entries->lock().entries(); }
  // Saves and returns what the save printed on standard output and standard error.
  std::pair<std::string, std::string> save(const AppState& state) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    state.save();
    std::string err = ::testing::internal::GetCapturedStderr();
    return {::testing::internal::GetCapturedStdout(), err};
  }

  std::string dir_;
  std::string path_;
};

constexpr std::string_view kTwoEntries =
    R"([{"id":"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d","template_type":"t","title":"one",)"
    R"("details":{"deep":[[[]]]},"created_at":"2024-05-01T10:00:00Z"},)"
    R"(["0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d","t","two","",[],null,"Active",null,null,)"
    R"("2024-05-01T10:00:00Z",null]])";

TEST_F(DataFileTest, SavedFileReadsBackIntoAnEqualStore) {
  write(std::string(kTwoEntries));
  AppState state = AppState::new_(path_);
  ASSERT_EQ(entries(state).size(), 2u);
  EXPECT_EQ(entries(state)[1]->title, "two");
  auto [out, err] = save(state);
  EXPECT_EQ(out, "Database saved to " + path_ + "\n");
  EXPECT_EQ(err, "");
  AppState again = AppState::new_(path_);
  ASSERT_EQ(entries(again).size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(*entries(again)[i], *entries(state)[i]);
  const std::string text = read(path_);
  save(again);
  EXPECT_EQ(read(path_), text);
}

TEST_F(DataFileTest, EmptyStoreIsSavedAsTwoBytesAndMissingFileIsNotCreatedByLoading) {
  AppState state = AppState::new_(path_);
  EXPECT_TRUE(entries(state).empty());
  EXPECT_FALSE(fs::exists(path_));
  save(state);
  EXPECT_EQ(read(path_), "[]");
}

TEST_F(DataFileTest, ExistingModeIsKept) {
  write("[]");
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
  auto [out, err] = save(state);
  EXPECT_NE(err.find("kept as " + path_ + ".unreadable-"), std::string::npos) << err;
  std::vector<std::string> kept;
  for (const auto& file : fs::directory_iterator(dir_)) {
    if (file.path().string() != path_) kept.push_back(file.path().string());
  }
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(read(kept[0]), "[{\"title\":");
  EXPECT_EQ(read(path_), "[]");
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
  std::vector<EntryRef> loaded;
  std::string file;
  write_entries(file, std::vector<EntryRef>{std::make_shared<const Entry>(*entry)},
                json::Style::kPretty);
  EXPECT_TRUE(parse_data_file(file, loaded));
  // One level more than a body accepts does not load.
  loaded.clear();
  EXPECT_FALSE(parse_data_file("[[" + file.substr(1) + "]", loaded));
}

TEST_F(DataFileTest, DirectoryInPlaceOfTheFileFailsTheSave) {
  fs::create_directory(path_);
  AppState state = AppState::new_(path_);
  EXPECT_TRUE(entries(state).empty());
  auto [out, err] = save(state);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "CRITICAL ERROR: Could not save data.json: Is a directory (os error 21)\n");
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
    entry.details = json::Object{{"n", json::Value(i)}, {"s", json::Value("x\ty")}};
    entry.created_at = Timestamp{1'700'000'000 + i, 123'000};
    return std::make_shared<const Entry>(std::move(entry));
  };
  auto change = [&state](auto edit) {
    StoreGuard guard = state.entries->lock();
    edit(guard.entries());
  };
  auto saved_is_store = [&](const char* step) {
    save(state);
    std::string expected;
    write_entries(expected, entries(state), json::Style::kPretty);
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
  change([&](auto& list) { list[5] = make(5, "replaced"); });
  saved_is_store("replaced");
  change([&](auto& list) {
    list.erase(list.begin() + 150);
    list.erase(list.begin());
  });
  saved_is_store("erased");
  change([&](auto& list) { list.push_back(list[10]); });
  saved_is_store("one record twice");
  change([&](auto& list) { list.erase(list.begin() + 40, list.begin() + 60); });
  saved_is_store("many erased together");
  change([&](auto& list) { list.clear(); });
  saved_is_store("emptied");
  change([&](auto& list) { list.push_back(make(1, "again")); });
  saved_is_store("one again");
}

TEST(StoreLock, ListBodyIsKeptOnlyForTheListItWasMadeFrom) {
  EntryStore store({});
  auto body = std::make_shared<const std::string>("[]");
  std::uint64_t made_at = store.lock().generation();
  // Another holder changes the list while the body is being made without the lock.
  (void)store.lock().entries();
  {
    StoreGuard guard = store.lock();
    guard.cache_list(made_at, body);
    EXPECT_EQ(guard.cached_list(), nullptr);
    guard.cache_list(guard.generation(), body);
    EXPECT_EQ(guard.cached_list(), body);
    (void)guard.view();
    EXPECT_EQ(guard.cached_list(), body);
  }
  EXPECT_EQ(store.lock().cached_list(), body);
  (void)store.lock().entries();
  EXPECT_EQ(store.lock().cached_list(), nullptr);
}

TEST(StoreLock, FailingHolderBreaksTheLockForGood) {
  EntryStore store({});
  try {
    StoreGuard guard = store.lock();
    throw std::runtime_error("fails while holding the lock");
  } catch (const std::runtime_error&) {
  }
  EXPECT_THROW((void)store.lock(), Fault);
}

}  // namespace
}  // namespace orvanta::model
