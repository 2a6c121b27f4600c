// The data file read at start-up: the whole file into memory, then its array of entries, in
// parallel for a large file.
#include "model/data_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

#include "base/ascii.h"
#include "base/mapped_buffer.h"
#include "base/parallel.h"
#include "base/processors.h"
#include "base/unique_fd.h"
#include "json/reader.h"
#include "model/entry_json.h"

namespace orvanta::model {
namespace {

// The texts of the elements of the array that `text` holds (white space around each kept), or
// nullopt when `text` is not one array, with only white space around it, whose brackets balance
// outside strings. Only the split is decided here: each element's text is read (and checked) on
// its own afterwards, and the elements read back one after another are exactly what reading the
// whole array would give, whether the split was right or not: a wrong one leaves some element
// that does not read.
std::optional<std::vector<std::string_view>> split_array(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && is_json_white_space(text[at])) ++at;
  if (at == text.size() || text[at] != '[') return std::nullopt;
  std::vector<std::string_view> elements;
  std::size_t depth = 1;
  std::size_t element_begin = ++at;
  while (at < text.size()) {
    const char c = text[at];
    if (c == '"') {
      // To the closing quote: one not preceded by an odd run of backslashes.
      std::size_t close = at;
      for (;;) {
        const void* found = std::memchr(text.data() + close + 1, '"', text.size() - close - 1);
        if (found == nullptr) return std::nullopt;
        close = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
        std::size_t backslashes = 0;
        while (text[close - 1 - backslashes] == '\\') ++backslashes;
        if (backslashes % 2 == 0) break;
      }
      at = close + 1;
      continue;
    }
    if (c == '[' || c == '{') {
      ++depth;
    } else if (c == ']' || c == '}') {
      if (--depth == 0) {
        const std::string_view last = text.substr(element_begin, at - element_begin);
        const bool blank = std::all_of(last.begin(), last.end(), is_json_white_space);
        // "[]" has no element; a blank one after a comma is a trailing comma, which the reader
        // of that element refuses.
        if (!(blank && elements.empty())) elements.push_back(last);
        for (++at; at < text.size(); ++at) {
          if (!is_json_white_space(text[at])) return std::nullopt;
        }
        return elements;
      }
    } else if (c == ',' && depth == 1) {
      elements.push_back(text.substr(element_begin, at - element_begin));
      element_begin = at + 1;
    }
    ++at;
  }
  return std::nullopt;
}

// One element of the data file's array, read as an entry by itself; inside the array it stands
// one level deep.
std::optional<EntryRef> read_element(std::string_view text) {
  json::Reader reader(text, kDataFileDepthLimit - 1);
  auto entry = read_entry(reader);
  if (!entry.ok() || !reader.end_document().ok()) return std::nullopt;
  return StoredEntry::make(*entry);
}

// Threads for reading a large file: the processors this process may use, at most eight.
std::size_t reading_threads(std::size_t elements) {
  constexpr std::size_t kElementsPerThread = 2000;
  return std::clamp<std::size_t>(std::min(available_parallelism(), elements / kElementsPerThread),
                                 1, 8);
}

// What stands between two elements of the array in the layout saves write.
constexpr std::string_view kSeparator = ",\n  {";

// The first separator in `text` at or after `at`, or npos. Found by its brace, which an entry
// holds far fewer of than commas.
std::size_t find_separator(std::string_view text, std::size_t at) {
  constexpr std::size_t kBrace = kSeparator.size() - 1;
  for (std::size_t from = at + kBrace; from < text.size();) {
    const void* found = std::memchr(text.data() + from, '{', text.size() - from);
    if (found == nullptr) break;
    const auto brace = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
    if (text.compare(brace - kBrace, kBrace, kSeparator.substr(0, kBrace)) == 0) {
      return brace - kBrace;
    }
    from = brace + 1;
  }
  return std::string_view::npos;
}

// The elements of the array in `text` read in parallel, for a file in the layout saves write:
// every element after the first follows a comma, a line feed and two spaces (",\n  {"). Each
// thread takes the elements that begin in its share of the bytes, found by searching for that
// separator, so no thread scans what another reads. Where the layout is not that one, some piece
// does not read as exactly one entry, and nullopt sends the caller to the exact way.
std::optional<std::vector<EntryRef>> read_laid_out(std::string_view text, std::size_t threads) {
  std::size_t first = 0;
  while (first < text.size() && is_json_white_space(text[first])) ++first;
  std::size_t last = text.size();
  while (last > first && is_json_white_space(text[last - 1])) --last;
  if (last - first < 2 || text[first] != '[' || text[last - 1] != ']') return std::nullopt;
  const std::string_view inside = text.substr(first + 1, last - first - 2);
  // The start of the first element beginning at or after `at`, or the end.
  const auto element_start = [&inside](std::size_t at) {
    if (at == 0) return std::size_t{0};
    const std::size_t found = find_separator(inside, at - 1);
    return found == std::string_view::npos ? inside.size() : found + 1;
  };
  std::vector<std::vector<EntryRef>> shares(threads);
  std::atomic<bool> failed{false};
  const auto read_share = [&](std::size_t t) {
    std::size_t begin = element_start(inside.size() * t / threads);
    const std::size_t end = element_start(inside.size() * (t + 1) / threads);
    while (begin < end && !failed.load(std::memory_order_relaxed)) {
      const std::size_t found = find_separator(inside, begin);
      const std::size_t stop = found == std::string_view::npos ? inside.size() : found;
      std::optional<EntryRef> entry = read_element(inside.substr(begin, stop - begin));
      if (!entry) {
        failed = true;
        return;
      }
      shares[t].push_back(std::move(*entry));
      begin = stop + 1;
    }
  };
  run_in_parts(threads, read_share);
  if (failed) return std::nullopt;
  std::vector<EntryRef> entries;
  for (std::vector<EntryRef>& share : shares) {
    entries.insert(entries.end(), std::make_move_iterator(share.begin()),
                   std::make_move_iterator(share.end()));
  }
  return entries;
}

// Reads the first `size` bytes of `fd` into `out` with positioned reads, in as many parts as
// `threads`: the pages of the buffer are mostly what the reading costs (each one faulted in and
// cleared), and the threads take them in parallel. The bytes read, fewer only at the end of the
// file; nullopt when a read failed.
std::optional<std::size_t> read_in_parts(int fd, char* out, std::size_t size, std::size_t threads) {
  std::atomic<bool> failed{false};
  std::vector<std::size_t> got(threads, 0);
  const auto read_part = [&](std::size_t t) {
    const std::size_t begin = size * t / threads;
    const std::size_t end = size * (t + 1) / threads;
    std::size_t at = begin;
    while (at < end) {
      const ssize_t count = retry_on_interrupt(
          [&] { return ::pread(fd, out + at, end - at, static_cast<off_t>(at)); });
      if (count < 0) failed = true;
      if (count <= 0) break;
      at += static_cast<std::size_t>(count);
    }
    got[t] = at - begin;
  };
  run_in_parts(threads, read_part);
  if (failed) return std::nullopt;
  // A part that came up short ends the file there.
  std::size_t total = 0;
  for (std::size_t t = 0; t < threads; ++t) {
    total += got[t];
    if (got[t] != size * (t + 1) / threads - size * t / threads) break;
  }
  return total;
}

}  // namespace

bool parse_data_file(std::string_view text, EntryList& entries) {
  constexpr std::size_t kLargeFile = 1 << 20;
  if (text.size() >= kLargeFile) {
    if (std::optional<std::vector<EntryRef>> laid_out =
            read_laid_out(text, reading_threads(text.size() / 512))) {
      entries.insert(entries.end(), std::make_move_iterator(laid_out->begin()),
                     std::make_move_iterator(laid_out->end()));
      return true;
    }
  }
  std::optional<std::vector<std::string_view>> elements = split_array(text);
  if (!elements) return false;
  std::vector<EntryRef> read(elements->size());
  std::atomic<bool> failed{false};
  const auto read_range = [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end && !failed.load(std::memory_order_relaxed); ++i) {
      std::optional<EntryRef> entry = read_element((*elements)[i]);
      if (!entry) {
        failed = true;
        return;
      }
      read[i] = std::move(*entry);
    }
  };
  const std::size_t threads = reading_threads(elements->size());
  const std::size_t share = (elements->size() + threads - 1) / threads;
  run_in_parts(threads, [&](std::size_t t) {
    const std::size_t begin = std::min(t * share, elements->size());
    read_range(begin, std::min(begin + share, elements->size()));
  });
  if (failed) return false;
  entries.insert(entries.end(), std::make_move_iterator(read.begin()),
                 std::make_move_iterator(read.end()));
  return true;
}

LoadedFile load_data_file(const std::string& path) {
  LoadedFile loaded;
  // Not waiting in the open: a FIFO without a writer would hold start-up for ever. Anything but
  // a regular file is unreadable, and is not kept aside at the first save either.
  UniqueFd fd(retry_on_interrupt(
      [&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY); }));
  struct stat info {};
  if (!fd.valid()) {
    loaded.unreadable =
        errno != ENOENT && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    return loaded;
  }
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return loaded;
  // Read straight into memory of its own, given back whole once the text is read: the size the
  // file reported in parts at once, then whatever it has grown by meanwhile.
  const auto expected = static_cast<std::size_t>(info.st_size);
  MappedBuffer buffer(expected + 1);
  const std::optional<std::size_t> first =
      read_in_parts(fd.get(), buffer.data(), expected, reading_threads(expected / 512));
  if (!first) {
    loaded.unreadable = true;
    return loaded;
  }
  std::size_t length = *first;
  while (length >= expected) {
    if (length == buffer.size()) buffer.grow(length);
    const ssize_t got = retry_on_interrupt([&] {
      return ::pread(fd.get(), buffer.data() + length, buffer.size() - length,
                     static_cast<off_t>(length));
    });
    if (got < 0) {
      loaded.unreadable = true;
      return loaded;
    }
    if (got == 0) break;
    length += static_cast<std::size_t>(got);
  }
  if (!parse_data_file(std::string_view(buffer.data(), length), loaded.entries)) {
    loaded.entries.clear();
    loaded.unreadable = true;
  }
  return loaded;
}

}  // namespace orvanta::model
