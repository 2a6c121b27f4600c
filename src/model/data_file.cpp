// The data file written on every save: its text laid out from the entries' compact texts, or
// copied from the file the last save wrote where entries did not change.
#include "model/data_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/writer.h"

namespace orvanta::model {

bool SavedFile::intact() const {
  struct stat info {};
  if (::fstat(file.get(), &info) != 0 || static_cast<std::uint64_t>(info.st_size) != size) {
    return false;
  }
  std::string buffer(64 * 1024, '\0');
  Digest read_back;
  for (std::uint64_t at = 0; at < size;) {
    const ssize_t got = retry_on_interrupt(
        [&] { return ::pread(file.get(), buffer.data(), buffer.size(), static_cast<off_t>(at)); });
    if (got <= 0) return false;
    read_back.update(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    at += static_cast<std::uint64_t>(got);
  }
  return read_back.value() == digest;
}

namespace {

constexpr std::size_t kBuffer = 64 * 1024;
// Compact text fed to the printer at a time: one byte of it adds at most a line break and the
// indentation of its level, so the buffer never outgrows kBuffer by more than a few pieces.
constexpr std::size_t kPiece = 512;
// How far ahead in the previous list an entry is looked for (past entries since removed).
constexpr std::size_t kLookAhead = 8;

// The data file's text in the making (write_data_file): a buffer of about kBuffer bytes handed to
// `write` whenever it fills, and the run of entries being copied from the previous file.
class FileTextWriter {
 public:
  FileTextWriter(const storage::ContentWriter& write, const SavedFile* previous,
                 std::vector<TextPlace>* places, Digest* digest)
      : write_(write), previous_(previous), places_(places), digest_(digest) {
    buffer_.reserve(kBuffer);
  }

  // The pretty form of a list: "[", "\n  " before the first element, ",\n  " before every other,
  // "\n]" after the last; "[]" when there is none. Entries stand one level deep.
  Status<int> write(const EntryList& entries) {
    buffer_ += '[';
    std::size_t at = 0;  // the first of the previous list's entries not taken or passed
    bool first = true;
    for (const EntryRef& entry : entries) {
      const std::optional<std::size_t> found = find_previous(entry, at);
      if (found) at = *found + 1;
      if (run_.active && found && *found == run_.last + 1) {
        extend_run(*found);
        continue;
      }
      if (run_.active) ORVANTA_TRY(copy_run());
      buffer_ += first ? "\n  " : ",\n  ";
      first = false;
      if (found) {
        start_run(*found);
      } else {
        ORVANTA_TRY(lay_out(*entry));
      }
    }
    if (run_.active) ORVANTA_TRY(copy_run());
    buffer_ += first ? "]" : "\n]";
    return flush();
  }

 private:
  // Entries found in the previous file one after another are copied as one run of its bytes
  // (the separators between them are the same): [begin, end), the last one `last`.
  struct Run {
    bool active = false;
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    std::uint64_t at = 0;  // where the run lands in the new text
    std::size_t last = 0;
  };

  // Where `entry` stands in the previous list, looked for from `at` on, kLookAhead places far.
  std::optional<std::size_t> find_previous(const EntryRef& entry, std::size_t at) const {
    if (previous_ == nullptr) return std::nullopt;
    for (std::size_t j = at; j < previous_->entries->size() && j <= at + kLookAhead; ++j) {
      if ((*previous_->entries)[j] == entry) return j;
    }
    return std::nullopt;
  }

  std::uint64_t position() const { return handed_ + buffer_.size(); }

  Status<int> flush() {
    if (digest_) digest_->update(buffer_);
    Status<int> written = write_(buffer_);
    handed_ += buffer_.size();
    buffer_.clear();
    return written;
  }

  void start_run(std::size_t found) {
    const TextPlace& place = previous_->places[found];
    run_ = Run{true, place.begin, place.begin + place.size, position(), found};
    if (places_) places_->push_back({run_.at, place.size});
  }

  void extend_run(std::size_t found) {
    const TextPlace& place = previous_->places[found];
    if (places_) places_->push_back({run_.at + (place.begin - run_.begin), place.size});
    run_.end = place.begin + place.size;
    run_.last = found;
  }

  // Copies the run's bytes from the previous file.
  Status<int> copy_run() {
    run_.active = false;
    while (run_.begin < run_.end) {
      if (buffer_.size() >= kBuffer) ORVANTA_TRY(flush());
      const std::size_t old_size = buffer_.size();
      const auto want = static_cast<std::size_t>(
          std::min<std::uint64_t>(run_.end - run_.begin, kBuffer - old_size));
      buffer_.resize(old_size + want);
      const ssize_t got = retry_on_interrupt([&] {
        return ::pread(previous_->file.get(), buffer_.data() + old_size, want,
                       static_cast<off_t>(run_.begin));
      });
      if (got <= 0) return fail(got < 0 ? errno : EIO);
      buffer_.resize(old_size + static_cast<std::size_t>(got));
      run_.begin += static_cast<std::uint64_t>(got);
    }
    return Ok{};
  }

  // Lays `entry` out in the pretty form from its compact text.
  Status<int> lay_out(const StoredEntry& entry) {
    const std::uint64_t begin = position();
    json::PrettyPrinter printer(1);
    const std::string_view text = entry.text;
    for (std::size_t piece = 0; piece < text.size(); piece += kPiece) {
      printer.feed(text.substr(piece, kPiece), buffer_);
      if (buffer_.size() >= kBuffer) ORVANTA_TRY(flush());
    }
    if (places_) places_->push_back({begin, position() - begin});
    return Ok{};
  }

  const storage::ContentWriter& write_;
  const SavedFile* previous_;
  std::vector<TextPlace>* places_;
  Digest* digest_;
  std::string buffer_;
  std::uint64_t handed_ = 0;  // bytes handed to `write_` so far
  Run run_;
};

}  // namespace

Status<int> write_data_file(const EntryList& entries, const storage::ContentWriter& write,
                            const SavedFile* previous, std::vector<TextPlace>* places,
                            Digest* digest) {
  return FileTextWriter(write, previous, places, digest).write(entries);
}

}  // namespace orvanta::model
