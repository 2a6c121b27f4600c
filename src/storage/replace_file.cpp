#include "storage/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <utility>

#include "base/file_kind.h"
#include "base/os_error.h"
#include "base/path.h"
#include "storage/temp_files.h"

namespace orvanta::storage {
namespace {

Failure<Error> failed(Step step, int number) { return fail(Error{step, number, {}}); }

// The path a write through `path` would reach: symbolic links followed, the last one's target
// made relative to the link's directory. Fails with the error number.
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

Status<int> write_piece(int fd, std::string_view piece) {
  if (int error = write_all(fd, piece)) return fail(error);
  return Ok{};
}

// Writing into the file itself, for a directory where no temporary file can be made but the file
// may be written. The room for the new content is taken first, so that a full disk fails the
// save before a byte changes; then the old content is overwritten and cut to the new length
// (truncating first would leave a short file). Finding the length takes a pass of its own over
// the content, which may still read the old file.
Status<Error> write_in_place(int fd, const ContentSource& content) {
  std::uint64_t length = 0;
  if (auto measured = content(
          [&length](std::string_view piece) -> Status<int> {
            length += piece.size();
            return Ok{};
          },
          false);
      !measured.ok()) {
    return failed(Step::kMeasureContent, measured.error());
  }
  if (length > 0 && retry_on_interrupt([&] {
                      return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(length));
                    }) != 0 &&
      errno != EOPNOTSUPP && errno != ENOSYS) {
    return failed(Step::kReserveRoom, errno);
  }
  // The descriptor is fresh: writing starts at the beginning of the file.
  std::uint64_t written = 0;
  if (auto wrote = content(
          [fd, &written](std::string_view piece) {
            written += piece.size();
            return write_piece(fd, piece);
          },
          true);
      !wrote.ok()) {
    return failed(Step::kWriteContent, wrote.error());
  }
  if (::ftruncate(fd, static_cast<off_t>(written)) != 0) return failed(Step::kTruncate, errno);
  if (::fsync(fd) != 0) return failed(Step::kFlushFile, errno);
  return Ok{};
}

// Keeps the file at `target` under `target + suffix` (plus "-N" when taken): a hard link, so that
// the data file's name never goes missing; a rename where links are not supported. The name
// taken, or the error number.
Result<std::string, int> keep_old(const std::string& target, std::string_view suffix) {
  std::string base = target + std::string(suffix);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = attempt == 0 ? base : base + "-" + std::to_string(attempt);
    if (::link(target.c_str(), name.c_str()) == 0) return name;
    if (errno == EEXIST) continue;
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP) return fail(errno);
    struct stat info {};
    if (::lstat(name.c_str(), &info) == 0) continue;
    if (::rename(target.c_str(), name.c_str()) != 0) return fail(errno);
    return name;
  }
  return fail(EEXIST);
}

}  // namespace

std::string_view describe(Step step) {
  switch (step) {
    case Step::kResolveLinks:
      return "follow the path's symbolic links";
    case Step::kCheckKind:
      return "make sure the file is a regular file";
    case Step::kOpenFile:
      return "open the file for writing";
    case Step::kInspectFile:
      return "read the file's mode and owner";
    case Step::kCreateTemporary:
      return "create the temporary file beside the file";
    case Step::kCopyMode:
      return "give the temporary file the file's mode";
    case Step::kWriteContent:
      return "write the content";
    case Step::kFlushFile:
      return "flush the written file";
    case Step::kCloseFile:
      return "close the temporary file";
    case Step::kKeepOld:
      return "keep the old file under another name";
    case Step::kRename:
      return "rename the temporary file over the file";
    case Step::kMeasureContent:
      return "measure the content for writing it in place";
    case Step::kReserveRoom:
      return "reserve the room for the content in place";
    case Step::kTruncate:
      return "cut the file rewritten in place to its new length";
  }
  return "replace the file";
}

std::string Error::message() const { return number != 0 ? os_error_text(number) : text; }

Result<Replaced, Error> replace_file(const std::string& path, const ContentSource& content,
                                     std::string_view keep_old_suffix) {
  auto resolved = resolve_links(path);
  if (!resolved.ok()) return failed(Step::kResolveLinks, resolved.error());
  const std::string& target = *resolved;

  // Only a regular file is replaced: a FIFO, a device or a socket (a link to /dev/null, say)
  // stays as it is. Asked before the open, which could have effects of its own on a device.
  struct stat old_info {};
  auto refuse = [&](mode_t mode) {
    return fail(Error{Step::kCheckKind, 0,
                      (target == path ? path + " is " : path + " leads to " + target + ", ") +
                          not_a_regular_file_text(mode)});
  };
  if (::stat(target.c_str(), &old_info) == 0 && !is_regular_file(old_info.st_mode) &&
      !S_ISDIR(old_info.st_mode)) {
    return refuse(old_info.st_mode);
  }
  // Opening the file for writing meets the same refusals a write in place would: no permission,
  // a directory, a read-only file system. It does not wait for a reader, should a FIFO have
  // taken the file's place meanwhile.
  UniqueFd existing(retry_on_interrupt(
      [&] { return ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); }));
  if (!existing.valid() && errno != ENOENT) return failed(Step::kOpenFile, errno);
  if (existing.valid() && ::fstat(existing.get(), &old_info) != 0) {
    return failed(Step::kInspectFile, errno);
  }
  if (existing.valid() && !is_regular_file(old_info.st_mode)) return refuse(old_info.st_mode);

  const std::string directory = directory_of(target);
  const std::string temp = directory + "/" + new_temp_file_name(file_name_of(target));

  Replaced replaced;
  UniqueFd out(retry_on_interrupt([&] {
    return ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
  }));
  if (!out.valid()) {
    const int error = errno;
    if (existing.valid() && keep_old_suffix.empty() &&
        (error == EACCES || error == EPERM || error == EROFS)) {
      ORVANTA_TRY(write_in_place(existing.get(), content));
      replaced.in_place_because = error;
      return replaced;
    }
    return failed(Step::kCreateTemporary, error);
  }
  auto abandon = [&temp](Step step, int error) {
    ::unlink(temp.c_str());
    return failed(step, error);
  };
  if (existing.valid()) {
    if (::fchmod(out.get(), old_info.st_mode & 07777) != 0) return abandon(Step::kCopyMode, errno);
    if (::geteuid() == 0) (void)::fchown(out.get(), old_info.st_uid, old_info.st_gid);
  }
  if (auto wrote = content(
          [fd = out.get()](std::string_view piece) { return write_piece(fd, piece); }, false);
      !wrote.ok()) {
    return abandon(Step::kWriteContent, wrote.error());
  }
  if (::fsync(out.get()) != 0) return abandon(Step::kFlushFile, errno);
  UniqueFd written(::dup(out.get()));
  if (::close(out.release()) != 0) return abandon(Step::kCloseFile, errno);
  if (existing.valid() && !keep_old_suffix.empty()) {
    auto kept = keep_old(target, keep_old_suffix);
    if (!kept.ok()) return abandon(Step::kKeepOld, kept.error());
    replaced.kept_as = std::move(kept).value();
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) return abandon(Step::kRename, errno);
  UniqueFd dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid()) (void)::fsync(dir.get());
  replaced.replaced = std::move(existing);
  replaced.written = std::move(written);
  return replaced;
}

}  // namespace orvanta::storage
