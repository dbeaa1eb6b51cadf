// The processors that a quota of processor time pays for, and the control
// groups' quotas read from sample texts of /proc/self and the cgroup file
// system, as v2, v1 and hybrid hosts and containers write them.
#include "cpu_quota.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace quorvel {
namespace {

TEST(CpuQuotaTest, CoresForQuotaRoundUp) {
  struct Case {
    std::uint64_t quota;
    std::uint64_t period;
    unsigned want;
  };
  const Case kCases[] = {
      {150000, 100000, 2},
      {100000, 100000, 1},
      {1, 100000, 1},
      {200001, 100000, 3},
      {0, 100000, 0},
      {100000, 0, 0},
      {UINT64_MAX, 1, UINT_MAX},
      {UINT64_MAX, UINT64_MAX, 1},
      // A job's rate of 25% of 8 processors, in hundredths of a percent.
      {2500 * 8, 10000, 2},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.want, coresForQuota(c.quota, c.period)) << c.quota << " / " << c.period;
  }
}

constexpr char kV2Mount[] =
    "25 30 0:23 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:4 - cgroup2 cgroup2 "
    "rw,nsdelegate,memory_recursiveprot\n";
// Hybrid: the v1 controllers beside an empty v2 hierarchy.
constexpr char kHybridMounts[] =
    "36 27 0:32 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "37 36 0:33 / /sys/fs/cgroup/cpu,cpuacct rw,relatime shared:9 - cgroup cgroup rw,cpu,cpuacct\n"
    "38 36 0:34 / /sys/fs/cgroup/cpuset rw,relatime - cgroup cgroup rw,cpuset\n"
    "46 36 0:42 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";
constexpr char kHybridGroups[] = "4:cpuset:/\n3:cpu,cpuacct:/build/job\n0::/build/job\n";
// A container's v1 mount without a cgroup namespace: the hierarchy's root
// is the container's group.
constexpr char kDockerV1Mount[] =
    "700 690 0:40 /docker/abc /sys/fs/cgroup/cpu,cpuacct ro,nosuid master:18 - cgroup cgroup "
    "rw,cpu,cpuacct\n";

TEST(CpuQuotaTest, CgroupCoreLimit) {
  struct Case {
    const char* name;
    const char* cgroup;
    const char* mountinfo;
    std::map<std::string, std::string> files;
    unsigned want;
  };
  const Case kCases[] = {
      {"v2 in a namespace", "0::/\n", kV2Mount, {{"/sys/fs/cgroup/cpu.max", "150000 100000\n"}}, 2},
      {"v2 without a limit", "0::/\n", kV2Mount, {{"/sys/fs/cgroup/cpu.max", "max 100000\n"}}, 0},
      {"v2, the limit of a group above",
       "0::/user.slice/app\n",
       kV2Mount,
       {{"/sys/fs/cgroup/user.slice/app/cpu.max", "max 100000\n"},
        {"/sys/fs/cgroup/user.slice/cpu.max", "250000 100000\n"}},
       3},
      {"v2, the least of the groups",
       "0::/user.slice/app\n",
       kV2Mount,
       {{"/sys/fs/cgroup/user.slice/app/cpu.max", "50000 100000\n"},
        {"/sys/fs/cgroup/user.slice/cpu.max", "400000 100000\n"},
        {"/sys/fs/cgroup/cpu.max", "800000 100000\n"}},
       1},
      {"hybrid, v1 unlimited",
       kHybridGroups,
       kHybridMounts,
       {{"/sys/fs/cgroup/cpu,cpuacct/build/job/cpu.cfs_quota_us", "-1\n"},
        {"/sys/fs/cgroup/cpu,cpuacct/build/job/cpu.cfs_period_us", "100000\n"}},
       0},
      {"hybrid, v1 limited",
       kHybridGroups,
       kHybridMounts,
       {{"/sys/fs/cgroup/cpu,cpuacct/build/job/cpu.cfs_quota_us", "350000\n"},
        {"/sys/fs/cgroup/cpu,cpuacct/build/job/cpu.cfs_period_us", "100000\n"},
        {"/sys/fs/cgroup/unified/build/job/cpu.max", "max 100000\n"}},
       4},
      {"hybrid, the lesser of v1 and v2",
       kHybridGroups,
       kHybridMounts,
       {{"/sys/fs/cgroup/cpu,cpuacct/build/job/cpu.cfs_quota_us", "350000\n"},
        {"/sys/fs/cgroup/cpu,cpuacct/build/job/cpu.cfs_period_us", "100000\n"},
        {"/sys/fs/cgroup/unified/build/cpu.max", "200000 100000\n"}},
       2},
      {"v1 in a container",
       "12:cpu,cpuacct:/docker/abc\n",
       kDockerV1Mount,
       {{"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "200000\n"},
        {"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n"}},
       2},
      {"a group outside its mount's root",
       "12:cpu,cpuacct:/docker/other\n",
       kDockerV1Mount,
       {{"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "200000\n"},
        {"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n"}},
       0},
      {"a group whose name only begins as the root does",
       "12:cpu,cpuacct:/docker/abcd\n",
       kDockerV1Mount,
       {{"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "200000\n"},
        {"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n"}},
       0},
      {"a mount point with a blank",
       "0::/\n",
       "25 30 0:23 / /run/my\\040cgroup rw - cgroup2 none rw\n",
       {{"/run/my cgroup/cpu.max", "100000 100000\n"}},
       1},
      {"dots in the group's path",
       "0::/a/../..\n",
       kV2Mount,
       {{"/sys/fs/cgroup/cpu.max", "100000 100000\n"}},
       0},
      {"a v1 controller that is not cpu",
       "4:cpuset:/\n",
       kHybridMounts,
       {{"/sys/fs/cgroup/cpuset/cpu.cfs_quota_us", "100000\n"},
        {"/sys/fs/cgroup/cpuset/cpu.cfs_period_us", "100000\n"}},
       0},
      {"unreadable files", "0::/\n", kV2Mount, {}, 0},
      {"no mount of the hierarchy",
       "0::/\n",
       "36 27 0:32 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n",
       {{"/sys/fs/cgroup/cpu.max", "100000 100000\n"}},
       0},
      {"empty texts", "", "", {{"/sys/fs/cgroup/cpu.max", "100000 100000\n"}}, 0},
      {"a line cut short", "0:\n", kV2Mount, {{"/sys/fs/cgroup/cpu.max", "100000 100000\n"}}, 0},
      {"a mount line cut short",
       "0::/\n",
       "25 30 0:23 / /sys/fs/cgroup rw - cgroup2\n",
       {{"/sys/fs/cgroup/cpu.max", "100000 100000\n"}},
       0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> asked;
    const ReadHostFile read = [&](const std::string& path) -> std::optional<std::string> {
      asked.push_back(path);
      const auto found = c.files.find(path);
      if (found == c.files.end()) return std::nullopt;
      return found->second;
    };
    EXPECT_EQ(c.want, cgroupCoreLimit(c.cgroup, c.mountinfo, read));
    // Only files below a mount of the cgroup file system are read.
    for (const std::string& path : asked) {
      EXPECT_TRUE(path.rfind("/sys/fs/cgroup/", 0) == 0 || path.rfind("/run/my cgroup/", 0) == 0)
          << path;
    }
  }
}

// What a group's files may hold that parses as no quota.
TEST(CpuQuotaTest, MalformedQuotasSetNone) {
  const char* const kCpuMax[] = {
      "",           "max",       "150000",          "abc 100000", "150000 0",
      "0 100000",   "-5 100000", "150000 100000 1", "1e5 1e5",    "150000  100000",
      "0x10 100000"};
  for (const char* text : kCpuMax) {
    const ReadHostFile read = [&](const std::string&) -> std::optional<std::string> {
      return std::string(text);
    };
    EXPECT_EQ(0u, cgroupCoreLimit("0::/\n", kV2Mount, read)) << '"' << text << '"';
  }
  const char* const kCfsQuota[] = {"", "-1", "12x", "0", " ", "+100000"};
  for (const char* text : kCfsQuota) {
    const ReadHostFile read = [&](const std::string& path) -> std::optional<std::string> {
      return path.size() > 9 && path.substr(path.size() - 9) == "period_us" ? "100000\n"
                                                                            : std::string(text);
    };
    EXPECT_EQ(0u, cgroupCoreLimit("3:cpu,cpuacct:/\n", kHybridMounts, read)) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace quorvel
