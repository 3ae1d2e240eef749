// SPDX-License-Identifier: Apache-2.0
// The assessment's thread count: the affinity mask and a cgroup's CPU quota.
#include <gtest/gtest.h>
#include <sched.h>

#include <map>
#include <optional>
#include <string>

#include "sp800_90b/cpu_budget.h"

namespace fipsctl::sp800_90b {
namespace {

// A reader over a few files of a made-up /sys/fs/cgroup.
ReadText files(std::map<std::string, std::string> texts) {
  // The map is moved into the closure, so the reader owns its texts after this call returns. A
  // path that is not a key gives nullopt, which stands for a file that cannot be read.
  return [texts = std::move(texts)](const std::string &path) -> std::optional<std::string> {
    const auto it = texts.find(path);
    if (it == texts.end()) return std::nullopt;
    return it->second;
  };
}

struct LimitCase {
  const char *what;
  // Text in the form of /proc/self/cgroup, one "id:controllers:path" per line; a v2 line has id 0
  // and no controllers, as in "0::/job".
  std::string self_cgroup;
  std::map<std::string, std::string> files;
  // Quota over period, rounded up to whole CPUs: 250000 over 100000 is 2.5, so 3. Nullopt means no
  // limit was found, be it for no quota, unreadable files or a malformed number.
  std::optional<unsigned> cpus;
};

TEST(CpuBudget, CgroupQuotaInEitherVersion) {
  const std::string v2 = "/sys/fs/cgroup/";
  const std::string v1 = "/sys/fs/cgroup/cpu,cpuacct/";
  const LimitCase cases[] = {
      {"v2 quota of two CPUs", "0::/ci/job\n", {{v2 + "ci/job/cpu.max", "200000 100000\n"}}, 2},
      {"v2 part of a CPU rounds up", "0::/job\n", {{v2 + "job/cpu.max", "150000 100000\n"}}, 2},
      {"v2 no quota", "0::/job\n", {{v2 + "job/cpu.max", "max 100000\n"}}, std::nullopt},
      {"v2 a parent's smaller quota holds",
       "0::/ci/job\n",
       {{v2 + "ci/job/cpu.max", "800000 100000\n"}, {v2 + "ci/cpu.max", "300000 100000\n"}},
       3},
      {"v2 the job's smaller quota holds",
       "0::/ci/job\n",
       {{v2 + "ci/job/cpu.max", "300000 100000\n"}, {v2 + "ci/cpu.max", "800000 100000\n"}},
       3},
      {"v2 quota at the namespace's root", "0::/\n", {{v2 + "cpu.max", "100000 100000\n"}}, 1},
      {"v1 cpu controller",
       "4:memory:/x\n3:cpu,cpuacct:/job\n0::/\n",
       {{v1 + "job/cpu.cfs_quota_us", "250000\n"}, {v1 + "job/cpu.cfs_period_us", "100000\n"}},
       3},
      {"v1 no quota",
       "3:cpu,cpuacct:/job\n",
       {{v1 + "job/cpu.cfs_quota_us", "-1\n"}, {v1 + "job/cpu.cfs_period_us", "100000\n"}},
       std::nullopt},
      {"v1 quota of another controller's files is not read",
       "4:memory:/job\n",
       {{"/sys/fs/cgroup/memory/job/cpu.cfs_quota_us", "100000\n"},
        {"/sys/fs/cgroup/memory/job/cpu.cfs_period_us", "100000\n"}},
       std::nullopt},
      {"unreadable files", "0::/job\n", {}, std::nullopt},
      {"a quota that is no number", "0::/job\n", {{v2 + "job/cpu.max", "2x 100000\n"}}, std::nullopt},
  };
  for (const LimitCase &c : cases)
    EXPECT_EQ(cgroup_cpu_limit(c.self_cgroup, files(c.files)), c.cpus) << c.what;
}

TEST(CpuBudget, ThreadsFollowTheAffinityAndTheQuota) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  // CPU 0 may lie outside the allowed mask, so the pin goes to the lowest CPU that is in it.
  int first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  // Both figures are taken while the thread is pinned and compared only once the full mask is
  // back. The empty reader offers no cgroup files, so the affinity alone bounds the budget.
  const unsigned pinned = affinity_cpus();
  const unsigned budget = thread_budget(0, files({}));
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(pinned, 1u);
  EXPECT_EQ(budget, 1u);
  EXPECT_EQ(affinity_cpus(), static_cast<unsigned>(CPU_COUNT(&all)));

  // 100000 over 100000 is one CPU, so a budget of 0, which leaves the count to be worked out,
  // gives 1 however many CPUs the mask holds.
  const ReadText one_cpu_quota =
      files({{"/proc/self/cgroup", "0::/job\n"}, {"/sys/fs/cgroup/job/cpu.max", "100000 100000"}});
  EXPECT_EQ(thread_budget(0, one_cpu_quota), 1u);
  // A count other than 0 is taken as given, here 7 against a quota of 1.
  EXPECT_EQ(thread_budget(7, one_cpu_quota), 7u) << "the option overrides";
}

}  // namespace
}  // namespace fipsctl::sp800_90b
