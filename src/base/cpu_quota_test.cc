/*
 * Runs cgroup_cpu_limit on made-up proc and sys trees below a temporary directory passed as its
 * root. The fixture gives each test an empty directory and removes it afterwards. Tests rewrite
 * files between calls and expect the new answer, so they rely on the lookup reading the files
 * afresh each time.
 */
#include "base/internal/cpu_quota.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace orvanta::internal {
namespace {

namespace fs = std::filesystem;

// A fake root with the files the cgroup lookup reads.
class CgroupTree : public testing::Test {
 protected:
  // The process id and the test's name keep test processes running at once apart; the removal
  // clears what an earlier run with the same id may have left.
  void SetUp() override {
    root_ =
        fs::temp_directory_path() / ("orvanta-cgroup-" + std::to_string(::getpid()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // `path` must be relative, or it would replace root_ in the join. An existing file is
  // overwritten, and the temporary stream closes at the end of its statement, so the text is in
  // place before the next lookup.
  void write(const std::string& path, const std::string& text) {
    fs::path file = root_ / path;
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }

  fs::path root_;
};

// The service's own "max" sets no limit, so its parent's 250000 / 100000 = 2 counts until the
// service gets a smaller one.
TEST_F(CgroupTree, V2TakesTheSmallestQuotaUpTheTree) {
  write("proc/self/cgroup", "0::/app.slice/orvanta.service\n");
  write("proc/self/mountinfo",
        "22 1 0:21 / /proc rw - proc proc rw\n"
        "30 22 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw,nsdelegate\n");
  write("sys/fs/cgroup/app.slice/orvanta.service/cpu.max", "max 100000\n");
  EXPECT_EQ(cgroup_cpu_limit(root_), std::nullopt);

  write("sys/fs/cgroup/app.slice/cpu.max", "250000 100000\n");
  EXPECT_EQ(cgroup_cpu_limit(root_), 2u);

  write("sys/fs/cgroup/app.slice/orvanta.service/cpu.max", "50000 100000\n");
  EXPECT_EQ(cgroup_cpu_limit(root_), 1u);  // half a processor still runs one thread
}

// The mount's root equals the cgroup's path, so the relative path is empty and the quota is read
// right at the mount point. 350000 / 100000 rounds down to 3.
TEST_F(CgroupTree, V1CpuHierarchyInsideAContainer) {
  write("proc/self/cgroup", "5:memory:/docker/abc\n4:cpu,cpuacct:/docker/abc\n");
  // The container sees its own cgroup mounted as the top of the hierarchy.
  write("proc/self/mountinfo",
        "40 30 0:35 /docker/abc /sys/fs/cgroup/cpu,cpuacct ro,nosuid - cgroup cgroup "
        "rw,cpu,cpuacct\n");
  write("sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "-1\n");
  write("sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n");
  EXPECT_EQ(cgroup_cpu_limit(root_), std::nullopt);

  write("sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "350000\n");
  EXPECT_EQ(cgroup_cpu_limit(root_), 3u);
}

// First the cgroup list itself is missing; then it exists, but there is neither a mountinfo nor a
// cpu.max at the fallback place.
TEST_F(CgroupTree, MissingFilesMeanNoQuota) {
  EXPECT_EQ(cgroup_cpu_limit(root_), std::nullopt);
  write("proc/self/cgroup", "0::/a\n");
  EXPECT_EQ(cgroup_cpu_limit(root_), std::nullopt);
}

}  // namespace
}  // namespace orvanta::internal
