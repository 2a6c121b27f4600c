#include "model/app_state.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "base/fault.h"
#include "base/testing/temp_dir.h"
#include "model/entry_json.h"
#include "model/testing/numbered_entry.h"
#include "model/testing/recording_files.h"
#include "model/testing/told.h"
#include "storage/temp_files.h"

namespace orvanta::model {
namespace {

namespace fs = std::filesystem;

TEST(StoreLock, ListAnswerFollowsEveryChangeAndIsDroppedByIt) {
  EntryStore store({});
  auto empty = store.list_answer();
  EXPECT_EQ(empty->body().whole(), "[]");
  EXPECT_EQ(store.list_answer(), empty);
  Entry entry;
  entry.template_type = "t";
  (void)store.lock().view();
  EXPECT_EQ(store.list_answer(), empty);
  const std::weak_ptr<const ListAnswer> ended = empty;
  store.lock().change().push_back(StoredEntry::make(entry));
  auto one = store.list_answer();
  EXPECT_EQ(one->body().whole(), "[" + store.lock().view()[0]->text + "]");
  EXPECT_EQ(store.list_answer(), one);
  // Held by this test alone now; neither the store nor this thread keeps it.
  empty.reset();
  EXPECT_TRUE(ended.expired());
  // A change drops the current answer even when no one asks for the list again.
  const std::weak_ptr<const ListAnswer> current = one;
  one.reset();
  EXPECT_FALSE(current.expired());
  store.lock().change().clear();
  EXPECT_TRUE(current.expired());
}

TEST(StoreLock, FailingHolderBreaksTheLockForGood) {
  EntryStore store({});
  (void)
      store.list_answer();  // this thread now has the answer, which it gets again without the lock
  try {
    StoreGuard guard = store.lock();
    throw std::runtime_error("fails while holding the lock");
  } catch (const std::runtime_error&) {
  }
  EXPECT_THROW((void)store.lock(), Fault);
  EXPECT_THROW((void)store.list_answer(), Fault);
}

using testing::numbered;
using testing::pretty_file;
using testing::RecordingFiles;

TEST(Save, ListAndChangesGoOnWhileASaveIsStalledInItsWrite) {
  RecordingFiles files;
  AppState state{"data.json",
                 std::make_shared<EntryStore>(EntryList{numbered(0)}, files.replacer())};
  files.hold();
  std::string out;  // what the reports tell on standard output
  std::thread saving([&state, &out] { out += testing::told(state.save()).out; });
  files.wait_entered(1);
  // The save is stuck in its write: the list is still answered, and changes are still made.
  const EntryRef second = numbered(1);
  auto reading = std::async(std::launch::async, [&state, &second] {
    const std::string first = state.entries->lock().view()[0]->text;
    EXPECT_EQ(state.entries->list_answer()->body().whole(), "[" + first + "]");
    state.entries->lock().change().push_back(second);
    EXPECT_EQ(state.entries->list_answer()->body().size(), 3 + first.size() + second->text.size());
  });
  EXPECT_EQ(reading.wait_for(std::chrono::seconds(10)), std::future_status::ready)
      << "the list or a change waited for the stalled save";
  files.release();
  reading.wait();
  saving.join();
  out += testing::told(state.save()).out;
  EXPECT_EQ(out, "Database saved to data.json\nDatabase saved to data.json\n");
  // The stalled save wrote the store as it was when it took its copy; the next one, the rest.
  const auto written = files.written();
  ASSERT_EQ(written.size(), 2u);
  const EntryList all = state.entries->lock().view();
  EXPECT_EQ(written[0], pretty_file({all[0]}));
  EXPECT_EQ(written[1], pretty_file(all));
}

TEST(Save, FailingSaveBreaksTheSaveLockButNotTheStore) {
  AppState state{"data.json",
                 std::make_shared<EntryStore>(
                     EntryList{},
                     [](const std::string&, const storage::ContentSource&,
                        std::string_view) -> Result<storage::Replaced, storage::Error> {
                       throw std::runtime_error("fails while holding the save lock");
                     })};
  EXPECT_THROW((void)state.save(), std::runtime_error);
  EXPECT_THROW((void)state.save(), Fault);
  EXPECT_EQ(state.entries->list_answer()->body().whole(), "[]");
  state.entries->lock().change().push_back(numbered(0));
}

TEST(RemoveStaleTempFiles, LoadingTheStoreRemovesThemWithoutCreatingTheDataFile) {
  const TempDir dir;
  // The pid of a child that has exited and been reaped: no process has it (until it is reused).
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  dir.write(storage::temp_file_name("data.json", gone, 0), "partial");
  const AppState state = AppState::new_(dir.file("data.json"));
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
}  // namespace orvanta::model
