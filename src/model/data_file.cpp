#include "model/data_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>

#include "base/unique_fd.h"
#include "json/reader.h"
#include "model/entry_json.h"

namespace orvanta::model {
namespace {

std::string directory_of(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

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

// Writing into the file itself, for a directory where no temporary file can be made but the file
// may be written: the same outcome as before the durable path existed. The room for the new
// content is taken first, so that a full disk fails the save before a byte changes; then the old
// content is overwritten and cut to the new length (truncating first would leave a short file).
int write_in_place(int fd, std::string_view contents) {
  const auto length = static_cast<off_t>(contents.size());
  if (length > 0 &&
      retry_on_interrupt([&] { return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, length); }) != 0 &&
      errno != EOPNOTSUPP && errno != ENOSYS) {
    return errno;
  }
  // The descriptor is fresh: writing starts at the beginning of the file.
  if (int error = write_all(fd, contents)) return error;
  if (::ftruncate(fd, length) != 0) return errno;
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

bool parse_data_file(std::string_view text, std::vector<EntryRef>& entries) {
  json::Reader reader(text, kDataFileDepthLimit);
  if (!reader.begin_array("a sequence").ok()) return false;
  for (;;) {
    auto more = reader.next_element();
    if (!more.ok()) return false;
    if (!*more) break;
    auto entry = read_entry(reader);
    if (!entry.ok()) return false;
    entries.push_back(std::make_shared<const Entry>(std::move(entry).value()));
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

int replace_file(const std::string& path, std::string_view contents,
                 std::string_view keep_old_suffix, std::string* kept_as, UniqueFd* replaced) {
  auto resolved = resolve_links(path);
  if (!resolved.ok()) return resolved.error();
  const std::string& target = *resolved;

  // Opening the file for writing meets the same refusals a write in place would: no permission,
  // a directory, a read-only file system.
  UniqueFd existing(
      retry_on_interrupt([&] { return ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY); }));
  if (!existing.valid() && errno != ENOENT) return errno;
  struct stat old_info {};
  if (existing.valid() && ::fstat(existing.get(), &old_info) != 0) return errno;

  const std::string directory = directory_of(target);
  const auto slash = target.rfind('/');
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  const std::string temp = directory + "/." + name + ".tmp-" + std::to_string(::getpid()) + "-" +
                           std::to_string(temp_counter++);

  UniqueFd out(retry_on_interrupt([&] {
    return ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
  }));
  if (!out.valid()) {
    int error = errno;
    if (existing.valid() && (error == EACCES || error == EPERM || error == EROFS)) {
      return keep_old_suffix.empty() ? write_in_place(existing.get(), contents) : error;
    }
    return error;
  }
  auto abandon = [&temp](int error) {
    ::unlink(temp.c_str());
    return error;
  };
  if (existing.valid()) {
    if (::fchmod(out.get(), old_info.st_mode & 07777) != 0) return abandon(errno);
    if (::geteuid() == 0) (void)::fchown(out.get(), old_info.st_uid, old_info.st_gid);
  }
  if (int error = write_all(out.get(), contents)) return abandon(error);
  if (::fsync(out.get()) != 0) return abandon(errno);
  if (::close(out.release()) != 0) return abandon(errno);
  if (existing.valid() && !keep_old_suffix.empty()) {
    if (int error = keep_old(target, keep_old_suffix, kept_as)) return abandon(error);
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) return abandon(errno);
  UniqueFd dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid()) (void)::fsync(dir.get());
  if (replaced != nullptr) *replaced = std::move(existing);
  return 0;
}

}  // namespace orvanta::model
