// Saves that fail or fall back: a full disk (a small tmpfs in a mount namespace of the test's
// own), a directory that refuses new files, a read-only data file. A failed save prints the exact
// report line and leaves the previous data file whole and no temporary file; the service goes on
// answering from memory; once the cause is gone, the next save writes every change held.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "blackbox/server_process.h"
#include "json/reader.h"

namespace orvanta::testing {
namespace {

namespace fs = std::filesystem;

// The unprivileged user the server runs as when the test is root: "nobody" on Debian and most
// systems.
constexpr std::pair<uid_t, gid_t> kNobody{65534, 65534};

// id → title of a JSON list of entries, or nullopt when the text is no such list.
std::optional<std::map<std::string, std::string>> titles(const std::string& text) {
  auto value = json::parse(text, json::kRequestDepthLimit + 1);
  if (!value.ok() || value->kind() != json::Value::Kind::kArray) return std::nullopt;
  std::map<std::string, std::string> found;
  for (const json::Value& entry : value->as_array()) {
    if (entry.kind() != json::Value::Kind::kObject) return std::nullopt;
    std::string id;
    std::string title;
    for (const auto& [key, member] : entry.as_object()) {
      if (member.kind() != json::Value::Kind::kString) continue;
      if (key == "id") id = member.as_string();
      if (key == "title") title = member.as_string();
    }
    found[id] = title;
  }
  return found;
}

std::vector<std::string> temp_files(const TempDir& dir) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".data.json.tmp-")) found.push_back(name);
  }
  return found;
}

std::size_t count_lines(const std::string& text, const std::string& line) {
  std::istringstream lines(text);
  std::size_t count = 0;
  for (std::string each; std::getline(lines, each);) {
    if (each == line) ++count;
  }
  return count;
}

// With a description of `padding` bytes: entries that make the file grow by whole pages, so that
// a full disk cannot take the change in the room the old file already has.
std::string entry_body(std::string_view title, std::size_t padding = 0) {
  return R"({"template_type":"task","title":")" + std::string(title) + R"(","description":")" +
         std::string(padding, 'p') + R"(","details":null})";
}

// POSTs an entry; its id.
std::string create(std::string_view title, std::size_t padding = 0) {
  HttpResponse response = request("POST", "/api/entries", entry_body(title, padding));
  EXPECT_EQ(response.status, 200);
  auto created = json::parse(response.body, json::kRequestDepthLimit);
  if (!created.ok()) return "";
  for (const auto& [key, member] : created->as_object()) {
    if (key == "id") return member.as_string();
  }
  return "";
}

// What one case sets up around the server: how the saves are made to fail and how the cause is
// taken away again.
struct Setting {
  std::function<void()> cause;
  std::function<void()> remove_cause;
};

// The server must be running in `dir` with one saved entry; `failure` is the report's error text,
// or empty when the saves are expected to succeed in spite of the setting.
void expect_saves_survive(const TempDir& dir, ServerProcess& server, const Setting& setting,
                          const std::string& failure) {
  const std::string id = create("before");
  const std::string saved = dir.read("data.json");
  ASSERT_TRUE(titles(saved).has_value());

  setting.cause();
  const std::string kept_id = create("held-1", 10000);
  create("held-2", 10000);
  EXPECT_EQ(request("PUT", "/api/entries/" + id, entry_body("before-changed")).status, 200);
  EXPECT_EQ(request("DELETE", "/api/entries/" + kept_id).status, 204);

  const std::string line = "CRITICAL ERROR: Could not save data.json: " + failure;
  const auto in_memory = titles(request("GET", "/api/entries").body);
  ASSERT_TRUE(in_memory.has_value());
  EXPECT_EQ(in_memory->size(), 2u);
  EXPECT_EQ(in_memory->at(id), "before-changed");
  EXPECT_TRUE(temp_files(dir).empty());
  if (failure.empty()) {
    EXPECT_EQ(titles(dir.read("data.json")), in_memory);
    EXPECT_EQ(server.err().find("CRITICAL ERROR"), std::string::npos) << server.err();
    return;
  }
  EXPECT_EQ(count_lines(server.err(), line), 4u) << server.err();
  EXPECT_EQ(dir.read("data.json"), saved);

  setting.remove_cause();
  create("after");
  const auto after = titles(dir.read("data.json"));
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->size(), 3u);
  EXPECT_EQ(after->at(id), "before-changed");
  EXPECT_EQ(titles(request("GET", "/api/entries").body), after);
  EXPECT_TRUE(temp_files(dir).empty());
  EXPECT_EQ(count_lines(server.err(), line), 4u) << server.err();
}

// The test's own mount namespace with a small tmpfs on `dir`, unmounted when the object goes.
class SmallDisk {
 public:
  explicit SmallDisk(const TempDir& dir) : path_(dir.path()) {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr)) {
      reason_ = std::string("no mount namespace of its own: ") + std::strerror(errno);
      return;
    }
    if (::mount("orvanta-test", path_.c_str(), "tmpfs", 0, "size=256k,mode=0755") != 0) {
      reason_ = std::string("mounting a tmpfs failed: ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  // Empty when mounted.
  const std::string& reason() const { return reason_; }

  // Takes every free byte with one file.
  void fill() const {
    const std::string filler = path_ + "/filler";
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    EXPECT_EQ(errno, ENOSPC);
    ::close(fd);
  }
  void free_space() const { fs::remove(path_ + "/filler"); }

 private:
  std::string path_;
  bool mounted_ = false;
  std::string reason_;
};

constexpr fs::perms kOpenDirectory = fs::perms::owner_all | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read |
                                     fs::perms::others_exec;
constexpr fs::perms kReadOnlyDirectory = kOpenDirectory & ~fs::perms::owner_write;
constexpr fs::perms kReadOnlyFile =
    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
constexpr fs::perms kWritableFile = kReadOnlyFile | fs::perms::owner_write;

// Where the saves are to meet permission bits: as root, the server runs as nobody (root passes
// every permission check), from a copy of the binary in a directory anyone can reach (the build
// tree may lie where only its owner can); otherwise as the test's own user.
class Unprivileged {
 public:
  Unprivileged() {
    if (::geteuid() != 0) return;
    fs::permissions(binary_dir_.path(), kOpenDirectory);
    const std::string binary = binary_dir_.file("orvanta");
    fs::copy_file(ORVANTA_BINARY, binary);
    fs::permissions(binary, kOpenDirectory);
    run_as_ = ServerProcess::RunAs{kNobody.first, kNobody.second, binary};
  }
  bool as_root() const { return run_as_.has_value(); }
  // Hands `path` to the server's user.
  void give(const std::string& path) const {
    if (run_as_) {
      ASSERT_EQ(::chown(path.c_str(), run_as_->user, run_as_->group), 0);
    }
  }
  std::unique_ptr<ServerProcess> start(const TempDir& dir) const {
    fs::permissions(dir.path(),
                    fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                        fs::perms::others_exec,
                    fs::perm_options::add);
    return std::make_unique<ServerProcess>(dir, ServerProcess::Options{}, run_as_);
  }

 private:
  TempDir binary_dir_;
  std::optional<ServerProcess::RunAs> run_as_;
};

TEST(SaveFailure, FullDiskKeepsThePreviousFileAndTheNextSaveWritesEverything) {
  TempDir dir;
  SmallDisk disk(dir);
  if (!disk.reason().empty())
    GTEST_SKIP() << "needs root to mount a small tmpfs: " << disk.reason();
  dir.write("data.json", "[]");
  ServerProcess server(dir);
  const Setting setting{[&] { disk.fill(); }, [&] { disk.free_space(); }};
  expect_saves_survive(dir, server, setting, "No space left on device (os error 28)");
}

TEST(SaveFailure, ReadOnlyDirectoryWithAWritableFileSavesInPlace) {
  const Unprivileged user;
  TempDir dir;
  dir.write("data.json", "[]");
  user.give(dir.file("data.json"));
  // As root the directory stays root's, closed to nobody's writes.
  if (!user.as_root()) fs::permissions(dir.path(), kReadOnlyDirectory);
  struct stat before {};
  ASSERT_EQ(::stat(dir.file("data.json").c_str(), &before), 0);
  auto server = user.start(dir);
  expect_saves_survive(dir, *server, Setting{[] {}, [] {}}, "");
  // Written in place: the same file, not a new one renamed over it.
  struct stat after {};
  ASSERT_EQ(::stat(dir.file("data.json").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
}

TEST(SaveFailure, ReadOnlyDirectoryOnAFullDiskKeepsThePreviousFile) {
  const Unprivileged user;
  if (!user.as_root()) GTEST_SKIP() << "needs root, to mount a small tmpfs";
  TempDir dir;
  SmallDisk disk(dir);
  if (!disk.reason().empty())
    GTEST_SKIP() << "needs root to mount a small tmpfs: " << disk.reason();
  dir.write("data.json", "[]");
  user.give(dir.file("data.json"));  // the tmpfs's root stays root's: no new files for nobody
  auto server = user.start(dir);
  const Setting setting{[&] { disk.fill(); }, [&] { disk.free_space(); }};
  expect_saves_survive(dir, *server, setting, "No space left on device (os error 28)");
}

TEST(SaveFailure, ReadOnlyFileFailsUntilItIsWritableAgain) {
  const Unprivileged user;
  TempDir dir;
  dir.write("data.json", "[]");
  user.give(dir.path());
  user.give(dir.file("data.json"));
  auto server = user.start(dir);
  const std::string file = dir.file("data.json");
  const Setting setting{[&] { fs::permissions(file, kReadOnlyFile); },
                        [&] { fs::permissions(file, kWritableFile); }};
  expect_saves_survive(dir, *server, setting, "Permission denied (os error 13)");
}

}  // namespace
}  // namespace orvanta::testing
