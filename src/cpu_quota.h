// How many processors a quota of processor time pays for, and the quotas
// that a Linux process's control groups set. These are pure functions of
// the texts that the host reads about the process (/proc/self and the
// cgroup file system, in env_posix.cc): nothing here calls the host.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

// The whole processors that `quota` of processor time in each `period` of
// the same unit pays for, rounded up, so at least 1; 0 (no limit) when
// either is 0.
unsigned coresForQuota(std::uint64_t quota, std::uint64_t period);

// The lesser of two numbers of processors, where 0 is no limit.
unsigned leastLimit(unsigned a, unsigned b);

// The text of the file at `path` (a full path that cgroupCoreLimit made),
// or nothing where it can't be read.
using ReadHostFile = std::function<std::optional<std::string>(const std::string& path)>;

// The least number of processors that the CPU quotas of the control groups
// of a process pay for, 0 where none is set. `cgroup` is the text of
// /proc/self/cgroup, `mountinfo` that of /proc/self/mountinfo. For cgroup
// v2 it reads `cpu.max` ("max 100000", "150000 100000") of the process's
// group and of each group above it up to the root of its mount; for v1,
// `cpu.cfs_quota_us` (-1 for none) and `cpu.cfs_period_us` of the groups of
// the mount of the cpu controller, likewise. A file that `read` can't give,
// or that says nothing that parses, sets no quota; so does a group path
// outside its mount's root.
unsigned cgroupCoreLimit(std::string_view cgroup, std::string_view mountinfo,
                         const ReadHostFile& read);

}  // namespace quorvel
