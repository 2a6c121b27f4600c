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

Status<int> write_data_file(const EntryList& entries, const storage::ContentWriter& write,
                            const SavedFile* previous, std::vector<TextPlace>* places,
                            Digest* digest) {
  constexpr std::size_t kBuffer = 64 * 1024;
  // Compact text fed to the printer at a time: one byte of it adds at most a line break and the
  // indentation of its level, so the buffer never outgrows kBuffer by more than a few pieces.
  constexpr std::size_t kPiece = 512;
  // How far ahead in the previous list an entry is looked for (past entries since removed).
  constexpr std::size_t kLookAhead = 8;
  std::string buffer;
  buffer.reserve(kBuffer);
  std::uint64_t handed = 0;  // bytes handed to `write` so far
  auto flush = [&]() {
    if (digest) digest->update(buffer);
    Status<int> written = write(buffer);
    handed += buffer.size();
    buffer.clear();
    return written;
  };
  auto position = [&]() { return handed + buffer.size(); };

  // Entries found in the previous file one after another are copied as one run of its bytes
  // (the separators between them are the same): [run_begin, run_end), the last one run_last.
  std::uint64_t run_begin = 0;
  std::uint64_t run_end = 0;
  std::uint64_t run_at = 0;  // where the run lands in the new text
  std::size_t run_last = 0;
  bool in_run = false;
  auto copy_run = [&]() -> Status<int> {
    in_run = false;
    while (run_begin < run_end) {
      if (buffer.size() >= kBuffer) ORVANTA_TRY(flush());
      const std::size_t old_size = buffer.size();
      const auto want = static_cast<std::size_t>(
          std::min<std::uint64_t>(run_end - run_begin, kBuffer - old_size));
      buffer.resize(old_size + want);
      const ssize_t got = retry_on_interrupt([&] {
        return ::pread(previous->file.get(), buffer.data() + old_size, want,
                       static_cast<off_t>(run_begin));
      });
      if (got <= 0) return fail(got < 0 ? errno : EIO);
      buffer.resize(old_size + static_cast<std::size_t>(got));
      run_begin += static_cast<std::uint64_t>(got);
    }
    return Ok{};
  };

  // The pretty form of a list: "[", "\n  " before the first element, ",\n  " before every other,
  // "\n]" after the last; "[]" when there is none. Entries stand one level deep.
  buffer += '[';
  std::size_t at = 0;  // the first of the previous list's entries not taken or passed
  bool first = true;
  for (const EntryRef& entry : entries) {
    std::optional<std::size_t> found;
    if (previous != nullptr) {
      for (std::size_t j = at; j < previous->entries->size() && j <= at + kLookAhead; ++j) {
        if ((*previous->entries)[j] == entry) {
          found = j;
          break;
        }
      }
    }
    if (found) at = *found + 1;
    if (in_run && found && *found == run_last + 1) {
      const TextPlace& place = previous->places[*found];
      if (places) places->push_back({run_at + (place.begin - run_begin), place.size});
      run_end = place.begin + place.size;
      run_last = *found;
      continue;
    }
    if (in_run) ORVANTA_TRY(copy_run());
    buffer += first ? "\n  " : ",\n  ";
    first = false;
    if (found) {
      const TextPlace& place = previous->places[*found];
      in_run = true;
      run_begin = place.begin;
      run_end = place.begin + place.size;
      run_at = position();
      run_last = *found;
      if (places) places->push_back({run_at, place.size});
      continue;
    }
    const std::uint64_t begin = position();
    json::PrettyPrinter printer(1);
    const std::string_view text = entry->text;
    for (std::size_t piece = 0; piece < text.size(); piece += kPiece) {
      printer.feed(text.substr(piece, kPiece), buffer);
      if (buffer.size() >= kBuffer) ORVANTA_TRY(flush());
    }
    if (places) places->push_back({begin, position() - begin});
  }
  if (in_run) ORVANTA_TRY(copy_run());
  buffer += first ? "]" : "\n]";
  return flush();
}

}  // namespace orvanta::model
