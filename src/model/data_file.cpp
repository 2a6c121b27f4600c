#include "model/data_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>

#include "base/path.h"
#include "base/unique_fd.h"
#include "json/reader.h"
#include "json/writer.h"
#include "model/entry_json.h"

namespace orvanta::model {
namespace {

// The path a write through `path` would reach: symbolic links followed, the last one's target
// made relative to the link's directory.
Result<std::string, int> resolve_links(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    char target[PATH_MAX];
    ssize_t length = ::readlink(path.c_str(), target, sizeof target);
    if (length < 0) return fail(errno);
    std::string next(target, static_cast<std::size_t>(length));
    path = next.starts_with('/') ? next : directory_of(path) + "/" + next;
  }
  return fail(ELOOP);
}

int write_all(int fd, std::string_view contents) {
  while (!contents.empty()) {
    ssize_t written =
        retry_on_interrupt([&] { return ::write(fd, contents.data(), contents.size()); });
    if (written < 0) return errno;
    contents.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

int write_content(int fd, const ContentSource& content) {
  return content([fd](std::string_view piece) { return write_all(fd, piece); }, false);
}

// Writing into the file itself, for a directory where no temporary file can be made but the file
// may be written: the same outcome as before the durable path existed. The room for the new
// content is taken first, so that a full disk fails the save before a byte changes; then the old
// content is overwritten and cut to the new length (truncating first would leave a short file).
// Finding the length takes a pass of its own over the content, which may still read the old file.
int write_in_place(int fd, const ContentSource& content) {
  std::uint64_t length = 0;
  if (int error = content(
          [&length](std::string_view piece) {
            length += piece.size();
            return 0;
          },
          false)) {
    return error;
  }
  if (length > 0 && retry_on_interrupt([&] {
                      return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(length));
                    }) != 0 &&
      errno != EOPNOTSUPP && errno != ENOSYS) {
    return errno;
  }
  // The descriptor is fresh: writing starts at the beginning of the file.
  std::uint64_t written = 0;
  if (int error = content(
          [fd, &written](std::string_view piece) {
            written += piece.size();
            return write_all(fd, piece);
          },
          true)) {
    return error;
  }
  if (::ftruncate(fd, static_cast<off_t>(written)) != 0) return errno;
  if (::fsync(fd) != 0) return errno;
  return 0;
}

// Keeps the file at `target` under `target + suffix` (plus "-N" when taken): a hard link, so that
// the data file's name never goes missing; a rename where links are not supported.
int keep_old(const std::string& target, std::string_view suffix, std::string* kept_as) {
  std::string base = target + std::string(suffix);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = attempt == 0 ? base : base + "-" + std::to_string(attempt);
    if (::link(target.c_str(), name.c_str()) == 0) {
      if (kept_as) *kept_as = name;
      return 0;
    }
    if (errno == EEXIST) continue;
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP) return errno;
    struct stat info {};
    if (::lstat(name.c_str(), &info) == 0) continue;
    if (::rename(target.c_str(), name.c_str()) != 0) return errno;
    if (kept_as) *kept_as = name;
    return 0;
  }
  return EEXIST;
}

std::atomic<unsigned> temp_counter{0};

}  // namespace

bool parse_data_file(std::string_view text, EntryList& entries) {
  json::Reader reader(text, kDataFileDepthLimit);
  if (!reader.begin_array("a sequence").ok()) return false;
  for (;;) {
    auto more = reader.next_element();
    if (!more.ok()) return false;
    if (!*more) break;
    auto entry = read_entry(reader);
    if (!entry.ok()) return false;
    entries.push_back(StoredEntry::make(*entry));
  }
  return reader.end_array().ok() && reader.end_document().ok();
}

LoadedFile load_data_file(const std::string& path) {
  LoadedFile loaded;
  UniqueFd fd(retry_on_interrupt([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }));
  struct stat info {};
  if (!fd.valid()) {
    loaded.unreadable =
        errno != ENOENT && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    return loaded;
  }
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return loaded;
  std::string text;
  text.reserve(static_cast<std::size_t>(info.st_size));
  char chunk[65536];
  for (;;) {
    ssize_t got = retry_on_interrupt([&] { return ::read(fd.get(), chunk, sizeof chunk); });
    if (got < 0) {
      loaded.unreadable = true;
      return loaded;
    }
    if (got == 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
  }
  if (!parse_data_file(text, loaded.entries)) {
    loaded.entries.clear();
    loaded.unreadable = true;
  }
  return loaded;
}

void Digest::mix(const char* block) {
  for (std::size_t lane = 0; lane < 4; ++lane) {
    std::uint64_t word;
    std::memcpy(&word, block + lane * 8, sizeof word);
    std::uint64_t& state = lanes_[lane];
    state = (state ^ word) * 0x9e3779b97f4a7c15;
    state ^= state >> 29;
  }
}

void Digest::update(std::string_view bytes) {
  length_ += bytes.size();
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  if (pending_count_ != 0) {
    const std::size_t take = std::min(left, kBlock - pending_count_);
    std::memcpy(pending_ + pending_count_, p, take);
    pending_count_ += take;
    p += take;
    left -= take;
    if (pending_count_ < kBlock) return;
    mix(pending_);
    pending_count_ = 0;
  }
  for (; left >= kBlock; p += kBlock, left -= kBlock) mix(p);
  std::memcpy(pending_, p, left);
  pending_count_ = left;
}

std::uint64_t Digest::value() const {
  Digest last = *this;
  std::memset(last.pending_ + pending_count_, 0, kBlock - pending_count_);
  last.mix(last.pending_);
  std::uint64_t value = length_;
  for (const std::uint64_t lane : last.lanes_) {
    value = (value ^ lane) * 0x9e3779b97f4a7c15;
    value ^= value >> 29;
  }
  return value;
}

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

int write_data_file(const EntryList& entries, const ContentWriter& write, const SavedFile* previous,
                    std::vector<ByteRange>* places, Digest* digest) {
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
    const int error = write(buffer);
    handed += buffer.size();
    buffer.clear();
    return error;
  };
  auto position = [&]() { return handed + buffer.size(); };

  // Entries found in the previous file one after another are copied as one run of its bytes
  // (the separators between them are the same): [run_begin, run_end), the last one run_last.
  std::uint64_t run_begin = 0;
  std::uint64_t run_end = 0;
  std::uint64_t run_at = 0;  // where the run lands in the new text
  std::size_t run_last = 0;
  bool in_run = false;
  auto copy_run = [&]() -> int {
    in_run = false;
    while (run_begin < run_end) {
      if (buffer.size() >= kBuffer) {
        if (int error = flush()) return error;
      }
      const std::size_t old_size = buffer.size();
      const auto want = static_cast<std::size_t>(
          std::min<std::uint64_t>(run_end - run_begin, kBuffer - old_size));
      buffer.resize(old_size + want);
      const ssize_t got = retry_on_interrupt([&] {
        return ::pread(previous->file.get(), buffer.data() + old_size, want,
                       static_cast<off_t>(run_begin));
      });
      if (got <= 0) return got < 0 ? errno : EIO;
      buffer.resize(old_size + static_cast<std::size_t>(got));
      run_begin += static_cast<std::uint64_t>(got);
    }
    return 0;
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
      const ByteRange& place = previous->places[*found];
      if (places) places->push_back({run_at + (place.begin - run_begin), place.size});
      run_end = place.begin + place.size;
      run_last = *found;
      continue;
    }
    if (in_run) {
      if (int error = copy_run()) return error;
    }
    buffer += first ? "\n  " : ",\n  ";
    first = false;
    if (found) {
      const ByteRange& place = previous->places[*found];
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
      if (buffer.size() >= kBuffer) {
        if (int error = flush()) return error;
      }
    }
    if (places) places->push_back({begin, position() - begin});
  }
  if (in_run) {
    if (int error = copy_run()) return error;
  }
  buffer += first ? "]" : "\n]";
  return flush();
}

ReplaceOutcome replace_file(const std::string& path, const ContentSource& content,
                            std::string_view keep_old_suffix) {
  ReplaceOutcome outcome;
  auto failed = [&outcome](int error) {
    outcome.error = error;
    return std::move(outcome);
  };
  auto resolved = resolve_links(path);
  if (!resolved.ok()) return failed(resolved.error());
  const std::string& target = *resolved;

  // Opening the file for writing meets the same refusals a write in place would: no permission,
  // a directory, a read-only file system.
  UniqueFd existing(
      retry_on_interrupt([&] { return ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY); }));
  if (!existing.valid() && errno != ENOENT) return failed(errno);
  struct stat old_info {};
  if (existing.valid() && ::fstat(existing.get(), &old_info) != 0) return failed(errno);

  const std::string directory = directory_of(target);
  const std::string temp = directory + "/." + std::string(file_name_of(target)) + ".tmp-" +
                           std::to_string(::getpid()) + "-" + std::to_string(temp_counter++);

  UniqueFd out(retry_on_interrupt([&] {
    return ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
  }));
  if (!out.valid()) {
    const int error = errno;
    if (existing.valid() && keep_old_suffix.empty() &&
        (error == EACCES || error == EPERM || error == EROFS)) {
      outcome.in_place_because = error;
      return failed(write_in_place(existing.get(), content));
    }
    return failed(error);
  }
  auto abandon = [&](int error) {
    ::unlink(temp.c_str());
    return failed(error);
  };
  if (existing.valid()) {
    if (::fchmod(out.get(), old_info.st_mode & 07777) != 0) return abandon(errno);
    if (::geteuid() == 0) (void)::fchown(out.get(), old_info.st_uid, old_info.st_gid);
  }
  if (int error = write_content(out.get(), content)) return abandon(error);
  if (::fsync(out.get()) != 0) return abandon(errno);
  UniqueFd written(::dup(out.get()));
  if (::close(out.release()) != 0) return abandon(errno);
  if (existing.valid() && !keep_old_suffix.empty()) {
    if (int error = keep_old(target, keep_old_suffix, &outcome.kept_as)) return abandon(error);
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) return abandon(errno);
  UniqueFd dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid()) (void)::fsync(dir.get());
  outcome.replaced = std::move(existing);
  outcome.written = std::move(written);
  return outcome;
}

}  // namespace orvanta::model
