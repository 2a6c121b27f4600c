/*
 * Builds the hidden names that saves write under, reads a pid back out of such a name, and uses
 * that to delete leftovers. The cleanup lists the directory the data file really lies in, picks
 * the entries whose name parses for that data file, and unlinks those that are regular files of a
 * gone process. Builder and parser share one marker and must agree on the layout, or leftovers go
 * unrecognized. The only shared state is an atomic counter, which keeps names distinct between
 * threads.
 */
#include "storage/temp_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <memory>

#include "base/ascii.h"
#include "base/path.h"

namespace orvanta::storage {
namespace {

// A decimal number as std::to_string writes it: digits only, no leading zero but in "0" itself.
template <class Number>
std::optional<Number> canonical_decimal(std::string_view text) {
  // from_chars accepts a minus sign for signed types, so anything but a leading digit is refused
  // first.
  if (text.empty() || !is_ascii_digit(text.front())) return std::nullopt;
  if (text.size() > 1 && text.front() == '0') return std::nullopt;
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Overflow sets the error, and trailing text leaves end short: "12x" stops at the x and is
  // refused.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool process_gone(pid_t pid) {
  if (pid == ::getpid()) return true;
  // EPERM: it exists, under another user.
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

struct DirectoryCloser {
  void operator()(DIR* directory) const { ::closedir(directory); }
};

constexpr std::string_view kMarker = ".tmp-";

// Temporary names made by this process so far.
std::atomic<unsigned> names_made{0};

}  // namespace

std::string temp_file_name(std::string_view data_name, pid_t pid, unsigned n) {
  std::string name = ".";
  name += data_name;
  name += kMarker;
  name += std::to_string(pid);
  name += '-';
  name += std::to_string(n);
  return name;
}

std::string new_temp_file_name(std::string_view data_name) {
  return temp_file_name(data_name, ::getpid(), names_made++);
}

std::optional<pid_t> temp_file_pid(std::string_view file_name, std::string_view data_name) {
  if (!file_name.starts_with('.')) return std::nullopt;
  file_name.remove_prefix(1);
  if (!file_name.starts_with(data_name)) return std::nullopt;
  file_name.remove_prefix(data_name.size());
  if (!file_name.starts_with(kMarker)) return std::nullopt;
  file_name.remove_prefix(kMarker.size());
  // The first dash ends the pid: "-123-0" gives an empty pid, and "123-0-1" leaves "0-1" as the
  // count, so both are refused.
  const auto dash = file_name.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const auto pid = canonical_decimal<pid_t>(file_name.substr(0, dash));
  // kill() takes 0 and negative values as process groups, so only a positive pid may leave here.
  if (!pid || *pid <= 0 || !canonical_decimal<unsigned>(file_name.substr(dash + 1))) {
    return std::nullopt;
  }
  return pid;
}

std::size_t remove_stale_temp_files(const std::string& data_path) {
  // A save writes beside the file the path leads to. Where the path does not resolve (no file
  // yet), its own directory and name are the ones a save uses.
  std::string target = data_path;
  if (std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(data_path.c_str(), nullptr),
                                                           &std::free);
      resolved != nullptr) {
    target = resolved.get();
  }
  const std::string directory = directory_of(target);
  // This views the characters of target, which must stay unchanged until the loop ends.
  const std::string_view data_name = file_name_of(target);

  std::unique_ptr<DIR, DirectoryCloser> listing(::opendir(directory.c_str()));
  if (listing == nullptr) return 0;
  const int directory_fd = ::dirfd(listing.get());
  std::size_t removed = 0;
  while (const dirent* entry = ::readdir(listing.get())) {
    const auto pid = temp_file_pid(entry->d_name, data_name);
    if (!pid) continue;
    struct stat info {};
    if (::fstatat(directory_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode) || !process_gone(*pid)) {
      continue;
    }
    if (::unlinkat(directory_fd, entry->d_name, 0) == 0) ++removed;
  }
  return removed;
}

}  // namespace orvanta::storage
