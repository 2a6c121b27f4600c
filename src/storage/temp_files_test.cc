/*
 * Checks which names count as temporary files of a data file, and which of those files the cleanup
 * deletes. A table drives the name parser; the cleanup tests work on real files in a fresh
 * directory, made for each test and removed after it. A forked and reaped child supplies a pid
 * that no process holds, while the test process and its parent supply running ones. What is left
 * in the directory is then compared with the expected names.
 */
#include "storage/temp_files.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "base/testing/case_trace.h"

namespace orvanta::storage {
namespace {

namespace fs = std::filesystem;

TEST(TempFilePid, OnlyTheExactPatternOfTheDataFilesName) {
  struct Case {
    int line;
    std::string name;
    std::optional<pid_t> pid;
  };
  // The accepted rows reach the top of both 32-bit ranges, 2147483647 for the pid and 4294967295
  // for the count. One more on either side, 2147483648 or 4294967296, overflows and must give
  // nullopt.
  const Case cases[] = {
      {__LINE__, ".data.json.tmp-123-0", 123},
      {__LINE__, ".data.json.tmp-1-4294967295", 1},
      {__LINE__, ".data.json.tmp-2147483647-17", 2147483647},
      {__LINE__, "data.json.tmp-123-0", std::nullopt},
      {__LINE__, ".data.json", std::nullopt},
      {__LINE__, ".data.json.tmp-", std::nullopt},
      {__LINE__, ".data.json.tmp-123", std::nullopt},
      {__LINE__, ".data.json.tmp-123-", std::nullopt},
      {__LINE__, ".data.json.tmp--123-0", std::nullopt},
      {__LINE__, ".data.json.tmp-+123-0", std::nullopt},
      {__LINE__, ".data.json.tmp-0-0", std::nullopt},
      {__LINE__, ".data.json.tmp-0123-0", std::nullopt},
      {__LINE__, ".data.json.tmp-123-01", std::nullopt},
      {__LINE__, ".data.json.tmp-123-0-1", std::nullopt},
      {__LINE__, ".data.json.tmp-123-0.bak", std::nullopt},
      {__LINE__, ".data.json.tmp-123-0 ", std::nullopt},
      {__LINE__, ".data.json.tmp-2147483648-0", std::nullopt},
      {__LINE__, ".data.json.tmp-1-4294967296", std::nullopt},
      {__LINE__, ".data.json.tmp-x-0", std::nullopt},
      {__LINE__, ".data.jsonx.tmp-123-0", std::nullopt},
      {__LINE__, ".other.json.tmp-123-0", std::nullopt},
      {__LINE__, ".data.json.unreadable-20261221T091500Z", std::nullopt},
  };
  for (const Case& c : cases) {
    const CaseTrace trace(c.line);
    EXPECT_EQ(temp_file_pid(c.name, "data.json"), c.pid);
  }
}

// The pid of a child that has exited and been reaped: no process has it (until it is reused).
pid_t dead_pid() {
  // The child has to be reaped, not just ended: a zombie keeps its pid and kill() still finds it.
  const pid_t child = ::fork();
  // _exit skips the exit handlers and the flush of stdio buffers copied from the parent, which
  // could print test output twice.
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

// Built by appending: g++ 12 at -O3 warns falsely (-Wrestrict) about `"." + std::string(...)`.
std::string temp_name(std::string_view data_name, pid_t pid, unsigned n) {
  std::string name = ".";
  name += data_name;
  // The marker is spelled out rather than taken from temp_file_name, so the cleanup is held to the
  // literal layout.
  name += ".tmp-";
  name += std::to_string(pid);
  name += '-';
  name += std::to_string(n);
  return name;
}

class RemoveStaleTempFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "orvanta-temp-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real path afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The stream is a temporary, so the file is written and closed by the end of the statement.
  void touch(const std::string& name) { std::ofstream(dir_ / name) << "partial"; }
  std::set<std::string> names(const fs::path& dir) const {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir)) {
      found.insert(entry.path().filename().string());
    }
    return found;
  }

  fs::path dir_;
};

TEST_F(RemoveStaleTempFiles, RemovesOnlyRegularFilesOfGoneProcesses) {
  const pid_t gone = dead_pid();
  const std::string stale = temp_name("data.json", gone, 0);
  const std::string stale_later = temp_name("data.json", gone, 41);
  const std::string own = temp_name("data.json", ::getpid(), 3);
  const std::string live = temp_name("data.json", ::getppid(), 0);
  const std::string kept[] = {
      "data.json",
      live,
      temp_name("other.json", gone, 0),
      temp_name(".data.json", gone, 0),
      temp_name("data.json", gone, 0) + "~",
      "data.json.unreadable-20261221T091500Z",
  };
  touch(stale);
  touch(stale_later);
  touch(own);
  for (const std::string& name : kept) touch(name);
  // Named like a leftover, but not a regular file.
  const std::string directory = temp_name("data.json", gone, 1);
  const std::string link = temp_name("data.json", gone, 2);
  fs::create_directory(dir_ / directory);
  fs::create_symlink("data.json", dir_ / link);

  // Three go: both leftovers of the dead child, and the one with this process's own pid although
  // that process is running.
  EXPECT_EQ(remove_stale_temp_files((dir_ / "data.json").string()), 3u);
  std::set<std::string> expected(std::begin(kept), std::end(kept));
  expected.insert(directory);
  expected.insert(link);
  EXPECT_EQ(names(dir_), expected);
  // The first byte of "partial" shows that the live process's file kept its content.
  EXPECT_EQ(std::ifstream(dir_ / live).get(), 'p');
}

TEST_F(RemoveStaleTempFiles, FollowsTheDataFilesLinkAsASaveDoes) {
  fs::create_directory(dir_ / "real");
  std::ofstream(dir_ / "real" / "store.json") << "[]";
  fs::create_symlink("real/store.json", dir_ / "data.json");
  const pid_t gone = dead_pid();
  touch("real/" + temp_name("store.json", gone, 0));
  touch(temp_name("data.json", gone, 0));  // not where a save through the link writes
  // The path resolves to real/store.json, so both the directory searched and the name matched come
  // from the link's target.
  EXPECT_EQ(remove_stale_temp_files((dir_ / "data.json").string()), 1u);
  EXPECT_EQ(names(dir_ / "real"), std::set<std::string>{"store.json"});
  EXPECT_TRUE(fs::exists(dir_ / temp_name("data.json", gone, 0)));
}

TEST_F(RemoveStaleTempFiles, ADirectoryThatCannotBeListedIsLeftAlone) {
  // The path does not resolve and its own directory cannot be opened either, which gives a count
  // of zero rather than an error.
  EXPECT_EQ(remove_stale_temp_files((dir_ / "missing" / "data.json").string()), 0u);
}

}  // namespace
}  // namespace orvanta::storage
