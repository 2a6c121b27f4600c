/*
 * Turns the CPU quota of this process's cgroup into a number of processors. cgroup_cpu_limit takes
 * the cgroup paths from /proc/self/cgroup and the places where the hierarchies are mounted from
 * mountinfo, and makes each path relative to its mount. smallest_up_to then climbs from that
 * directory to the top of the mount, calling a reader for the v2 or the v1 file format at each
 * level. An unreadable file, malformed text and an unlimited quota all become nullopt, which drops
 * out of the minimum instead of ending the search.
 */
#include "base/internal/cpu_quota.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta::internal {
namespace {

namespace fs = std::filesystem;

// `absolute` (a path as the kernel writes it) below `root`.
fs::path under(const fs::path& root, std::string_view absolute) {
  while (!absolute.empty() && absolute.front() == '/') absolute.remove_prefix(1);
  // Joining an absolute path would discard `root` altogether, so the leading slashes have to be
  // gone by now.
  return root / fs::path(absolute);
}

// Reads to the end of the stream rather than by the file's size, since files under /proc report a
// size of 0. nullopt means the file could not be opened; an empty file gives an empty string.
std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return std::move(text).str();
}

// The parts are views into `text`, whose characters must outlive them. Empty parts are kept, so
// "a,,b" gives three parts, an empty text gives one empty part, and a final newline leaves an
// empty last line that callers have to skip.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    std::size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\n')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) text.remove_suffix(1);
  return text;
}

// The whole text must be the number once trimmed: from_chars stops at the first byte it can't use,
// so the `end` check is what refuses "100x". Empty and overflowing text give nullopt too.
template <class Int>
std::optional<Int> parse_int(std::string_view text) {
  text = trim(text);
  Int value{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Rounds down but never below 1: 250000 / 100000 gives 2, and 50000 / 100000 gives 0, raised to 1.
// The test for values of 0 or less covers v1's -1 and keeps the division from meeting a zero
// period.
std::optional<std::size_t> cpus_of_quota(std::int64_t quota, std::int64_t period) {
  if (quota <= 0 || period <= 0) return std::nullopt;
  return std::max<std::size_t>(1, static_cast<std::size_t>(quota / period));
}

// cgroup v2: "max 100000" or "<quota> <period>".
std::optional<std::size_t> read_cpu_max(const fs::path& directory) {
  std::optional<std::string> text = read_file(directory / "cpu.max");
  if (!text) return std::nullopt;
  // The fields point into `*text`, which therefore has to stay alive until both numbers are
  // parsed.
  std::vector<std::string_view> fields = split(trim(*text), ' ');
  if (fields.size() != 2 || fields[0] == "max") return std::nullopt;
  auto quota = parse_int<std::int64_t>(fields[0]);
  auto period = parse_int<std::int64_t>(fields[1]);
  if (!quota || !period) return std::nullopt;
  return cpus_of_quota(*quota, *period);
}

// cgroup v1: a quota of -1 means none.
std::optional<std::size_t> read_cfs_quota(const fs::path& directory) {
  std::optional<std::string> quota_text = read_file(directory / "cpu.cfs_quota_us");
  std::optional<std::string> period_text = read_file(directory / "cpu.cfs_period_us");
  if (!quota_text || !period_text) return std::nullopt;
  auto quota = parse_int<std::int64_t>(*quota_text);
  auto period = parse_int<std::int64_t>(*period_text);
  if (!quota || !period) return std::nullopt;
  return cpus_of_quota(*quota, *period);
}

// mountinfo writes blanks and backslashes in paths as octal escapes ("\040").
std::string unescape_mount_path(std::string_view text) {
  std::string path;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // At least four bytes must be left, so that text[i + 3] exists. For "\040" the value goes 0,
    // 4, 32, which is a space.
    if (text[i] == '\\' && text.size() - i >= 4) {
      int value = 0;
      bool octal = true;
      for (std::size_t k = 1; k <= 3; ++k) {
        char c = text[i + k];
        if (c < '0' || c > '7') octal = false;
        value = value * 8 + (c - '0');
      }
      // The three digits are skipped here and the backslash by the loop's own step. A backslash
      // without three octal digits after it is copied as it stands.
      if (octal) {
        path += static_cast<char>(value);
        i += 3;
        continue;
      }
    }
    path += text[i];
  }
  return path;
}

struct Mount {
  std::string root;         // the directory of the hierarchy that is mounted
  std::string mount_point;  // where it is mounted
};

// The mounts of cgroup v2 and of the v1 hierarchy holding the cpu controller.
struct CgroupMounts {
  std::optional<Mount> v2;
  std::optional<Mount> v1_cpu;
};

// The first matching mount of each kind wins; later ones are ignored.
CgroupMounts find_cgroup_mounts(std::string_view mountinfo) {
  CgroupMounts mounts;
  for (std::string_view line : split(mountinfo, '\n')) {
    // "36 35 0:30 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw"
    std::vector<std::string_view> fields = split(line, ' ');
    // A varying number of optional fields may come before the "-", so the type and the options are
    // counted from it, while the root and the mount point have fixed places at the front.
    auto dash = std::find(fields.begin(), fields.end(), std::string_view("-"));
    if (fields.size() < 5 || dash == fields.end() || std::distance(dash, fields.end()) < 4) {
      continue;
    }
    std::string_view type = dash[1];
    std::string_view options = dash[3];
    Mount mount{unescape_mount_path(fields[3]), unescape_mount_path(fields[4])};
    if (type == "cgroup2" && !mounts.v2) {
      mounts.v2 = mount;
    } else if (type == "cgroup" && !mounts.v1_cpu) {
      // Each v1 hierarchy is a mount of its own, with its controllers among the options. Whole
      // names are compared, so "cpuset" or "cpuacct" alone does not pass for "cpu".
      std::vector<std::string_view> list = split(options, ',');
      if (std::find(list.begin(), list.end(), std::string_view("cpu")) != list.end()) {
        mounts.v1_cpu = mount;
      }
    }
  }
  return mounts;
}

// The path of `cgroup` (a path from /proc/self/cgroup) relative to the top of `mount`.
fs::path relative_in_mount(const Mount& mount, std::string_view cgroup) {
  std::string_view mount_root = mount.root;
  if (mount_root != "/") {
    // The byte after the prefix must be a slash or the end, or else "/docker/abcd" would count as
    // inside "/docker/abc".
    bool inside = cgroup.substr(0, mount_root.size()) == mount_root &&
                  (cgroup.size() == mount_root.size() || cgroup[mount_root.size()] == '/');
    // A cgroup outside what is mounted (another namespace's view): only the top is visible.
    cgroup = inside ? cgroup.substr(mount_root.size()) : std::string_view();
  }
  return fs::path(cgroup).relative_path().lexically_normal();
}

// The smallest limit of the cgroup at `relative` below `top` and of its ancestors up to `top`.
template <class Read>
std::optional<std::size_t> smallest_up_to(const fs::path& top, fs::path relative, Read read) {
  std::optional<std::size_t> smallest;
  for (;;) {
    if (std::optional<std::size_t> limit = read(top / relative)) {
      smallest = smallest ? std::min(*smallest, *limit) : *limit;
    }
    // Tested after the read, so that `top` itself is read as well: "a/b" is followed by "a" and
    // then by the empty path. The parent of an empty path is empty again, so without this test the
    // climb would not end.
    if (relative.empty() || relative == "." || relative == "..") return smallest;
    relative = relative.parent_path();
  }
}

}  // namespace

std::optional<std::size_t> cgroup_cpu_limit(const std::filesystem::path& root) {
  std::optional<std::string> cgroups = read_file(under(root, "/proc/self/cgroup"));
  if (!cgroups) return std::nullopt;
  CgroupMounts mounts =
      find_cgroup_mounts(read_file(under(root, "/proc/self/mountinfo")).value_or(""));
  // Without a matching line in mountinfo, the customary mount points are tried, with the whole
  // hierarchy taken as mounted.
  if (!mounts.v2) mounts.v2 = Mount{"/", "/sys/fs/cgroup"};
  if (!mounts.v1_cpu) mounts.v1_cpu = Mount{"/", "/sys/fs/cgroup/cpu"};

  std::optional<std::size_t> smallest;
  auto take = [&smallest](std::optional<std::size_t> limit) {
    if (limit) smallest = smallest ? std::min(*smallest, *limit) : *limit;
  };
  // Every line is looked at, because v2 and the v1 cpu hierarchy can both be in use, and the
  // smaller limit then holds.
  for (std::string_view line : split(*cgroups, '\n')) {
    // "0::/user.slice" (v2) or "4:cpu,cpuacct:/docker/abc" (v1)
    std::size_t first = line.find(':');
    std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    std::string_view id = line.substr(0, first);
    std::string_view controllers = line.substr(first + 1, second - first - 1);
    // Everything after the second colon is the path, even if it contains colons itself.
    std::string_view path = line.substr(second + 1);
    if (id == "0" && controllers.empty()) {
      take(smallest_up_to(under(root, mounts.v2->mount_point), relative_in_mount(*mounts.v2, path),
                          read_cpu_max));
    } else {
      std::vector<std::string_view> list = split(controllers, ',');
      if (std::find(list.begin(), list.end(), std::string_view("cpu")) == list.end()) continue;
      take(smallest_up_to(under(root, mounts.v1_cpu->mount_point),
                          relative_in_mount(*mounts.v1_cpu, path), read_cfs_quota));
    }
  }
  return smallest;
}

}  // namespace orvanta::internal
