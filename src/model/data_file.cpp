// The data file written on every save: its text laid out from the entries' compact texts, or
// copied from the file the last save wrote where entries did not change.
#include "model/data_file.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/digest.h"
#include "json/writer.h"

namespace orvanta::model {

namespace {

constexpr std::size_t kBuffer = 64 * 1024;
// Compact text fed to the printer at a time: one byte of it adds at most a line break and the
// indentation of its level, so the buffer never outgrows kBuffer by more than a few pieces.
constexpr std::size_t kPiece = 512;
// How far ahead in the previous list an entry is looked for (past entries since removed).
constexpr std::size_t kLookAhead = 8;
// What stands between two entries' texts, and after the last.
constexpr std::string_view kSeparator = ",\n  ";
constexpr std::string_view kClosing = "\n]";

// Checks the bytes of a run of entries' texts read from the previous file, as they come: each
// text against the digest of what its save wrote, the separators between them against
// kSeparator.
class CopyCheck {
 public:
  // The run starts with the text of entry `first` of `layout`.
  CopyCheck(const TextLayout& layout, std::size_t first)
      : layout_(layout), entry_(first), at_(layout.places[first].begin) {}

  // Takes the bytes that follow those taken before; false at the first that differs from what
  // was written there.
  bool take(std::string_view bytes) {
    const std::vector<TextPlace>& places = layout_.places;
    while (!bytes.empty()) {
      const TextPlace& place = places[entry_];
      const std::uint64_t end = layout_.end_of(entry_);
      if (at_ < end) {
        // An entry's text: no text is empty, so its end is always met here.
        const auto count =
            static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), end - at_));
        digest_.update(bytes.substr(0, count));
        bytes.remove_prefix(count);
        at_ += count;
        if (at_ == end && digest_.value() != place.digest) return false;
        continue;
      }
      // Between that text and the next one's.
      if (entry_ + 1 == places.size() ||
          bytes.front() != kSeparator[static_cast<std::size_t>(at_ - end)]) {
        return false;
      }
      bytes.remove_prefix(1);
      if (++at_ == places[entry_ + 1].begin) {
        ++entry_;
        digest_ = Digest();
      }
    }
    return true;
  }

 private:
  const TextLayout& layout_;
  std::size_t entry_;  // whose text, or the separator after it, comes next
  std::uint64_t at_;   // the offset in the file of the next byte
  Digest digest_;      // of the part of the entry's text taken so far
};

// The data file's text in the making (write_data_file): a buffer of about kBuffer bytes handed to
// `write` whenever it fills, and the run of entries being copied from the previous file.
class FileTextWriter {
 public:
  FileTextWriter(const storage::ContentWriter& write, const SavedFile* previous, TextLayout* layout)
      : write_(write), previous_(previous), layout_(layout) {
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
    buffer_ += first ? std::string_view("]") : kClosing;
    ORVANTA_TRY(flush());
    if (layout_) layout_->size = handed_;
    return Ok{};
  }

 private:
  // Entries found in the previous file one after another are copied as one run of its bytes
  // (the separators between them are the same): [begin, end), from entry `first` to `last`.
  struct Run {
    bool active = false;
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    std::uint64_t at = 0;  // where the run lands in the new text
    std::size_t first = 0;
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
    Status<int> written = write_(buffer_);
    handed_ += buffer_.size();
    buffer_.clear();
    return written;
  }

  void start_run(std::size_t found) {
    const TextPlace& place = previous_->layout.places[found];
    run_ = Run{true, place.begin, previous_->layout.end_of(found), position(), found, found};
    if (layout_) layout_->places.push_back({run_.at, place.digest});
  }

  void extend_run(std::size_t found) {
    const TextPlace& place = previous_->layout.places[found];
    if (layout_) layout_->places.push_back({run_.at + (place.begin - run_.begin), place.digest});
    run_.end = previous_->layout.end_of(found);
    run_.last = found;
  }

  // Copies the run's bytes from the previous file, checked as they are read: bytes that the file
  // holds now but this process did not write there (another process wrote into it, or cut it
  // short) fail the copy, as a failed read does, and with it this text, which the caller then
  // makes again without the previous file.
  Status<int> copy_run() {
    run_.active = false;
    CopyCheck check(previous_->layout, run_.first);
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
      if (got <= 0) return fail(kCopyFailed);
      buffer_.resize(old_size + static_cast<std::size_t>(got));
      if (!check.take(std::string_view(buffer_).substr(old_size))) return fail(kCopyFailed);
      run_.begin += static_cast<std::uint64_t>(got);
    }
    return Ok{};
  }

  // Lays `entry` out in the pretty form from its compact text.
  Status<int> lay_out(const StoredEntry& entry) {
    const std::uint64_t begin = position();
    json::PrettyPrinter printer(1);
    Digest digest;
    std::size_t from = buffer_.size();  // the first of the text's bytes in the buffer
    const std::string_view text = entry.text;
    for (std::size_t piece = 0; piece < text.size(); piece += kPiece) {
      printer.feed(text.substr(piece, kPiece), buffer_);
      if (buffer_.size() >= kBuffer) {
        digest.update(std::string_view(buffer_).substr(from));
        ORVANTA_TRY(flush());
        from = 0;
      }
    }
    digest.update(std::string_view(buffer_).substr(from));
    if (layout_) layout_->places.push_back({begin, digest.value()});
    return Ok{};
  }

  const storage::ContentWriter& write_;
  const SavedFile* previous_;
  TextLayout* layout_;
  std::string buffer_;
  std::uint64_t handed_ = 0;  // bytes handed to `write_` so far
  Run run_;
};

}  // namespace

std::uint64_t TextLayout::end_of(std::size_t i) const {
  return i + 1 < places.size() ? places[i + 1].begin - kSeparator.size() : size - kClosing.size();
}

Status<int> write_data_file(const EntryList& entries, const storage::ContentWriter& write,
                            const SavedFile* previous, TextLayout* layout) {
  return FileTextWriter(write, previous, layout).write(entries);
}

}  // namespace orvanta::model
