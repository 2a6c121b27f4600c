// The processor limit of a cgroup CPU quota, read from the files the kernel exposes.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>

namespace orvanta::internal {

// The smallest floor(quota / period) (at least 1) over this process's cgroup and its ancestors,
// for both cgroup v2 (cpu.max) and v1 (cpu.cfs_quota_us, cpu.cfs_period_us); nullopt when no
// quota is set or the files are missing. Every path read is taken below `root`: "/" in the
// program, a prepared tree in tests.
std::optional<std::size_t> cgroup_cpu_limit(const std::filesystem::path& root);

}  // namespace orvanta::internal
