// A stand-in for the file system in the model's tests of saves.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "json/writer.h"
#include "model/entry_json.h"
#include "model/stored_entry.h"
#include "storage/replace_file.h"

namespace orvanta::model::testing {

// The data file's text of `entries`, made by the writer from the entries read back.
inline std::string pretty_file(const EntryList& entries) {
  std::vector<Entry> all;
  for (const EntryRef& stored : entries) all.push_back(stored->entry());
  std::string text;
  write_entries(text, all, json::Style::kPretty);
  return text;
}

// Stands in for the file system: records what each save writes, in the order the writes happen,
// and can hold a save inside its write until released.
class RecordingFiles {
 public:
  storage::FileReplacer replacer() {
    return [this](const std::string&, const storage::ContentSource& content,
                  std::string_view) -> Result<storage::Replaced, storage::Error> {
      std::string text;
      const Status<int> written = content(
          [&text](std::string_view piece) -> Status<int> {
            text += piece;
            return Ok{};
          },
          false);
      std::unique_lock lock(mutex_);
      ++entered_;
      changed_.notify_all();
      changed_.wait(lock, [this] { return !holding_; });
      // Give a save that overlapped this one every chance to record first.
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::microseconds(50));
      lock.lock();
      written_.push_back(std::move(text));
      if (!written.ok())
        return fail(storage::Error{storage::Step::kWriteContent, written.error(), {}});
      return storage::Replaced{};
    };
  }
  void hold() {
    std::lock_guard lock(mutex_);
    holding_ = true;
  }
  void release() {
    std::lock_guard lock(mutex_);
    holding_ = false;
    changed_.notify_all();
  }
  void wait_entered(int count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return entered_ >= count; });
  }
  std::vector<std::string> written() {
    std::lock_guard lock(mutex_);
    return written_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool holding_ = false;
  int entered_ = 0;
  std::vector<std::string> written_;
};

}  // namespace orvanta::model::testing
