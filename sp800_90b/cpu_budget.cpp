// SPDX-License-Identifier: Apache-2.0
#include "sp800_90b/cpu_budget.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <vector>

namespace fipsctl::sp800_90b {
namespace {

// Chooses a thread count when the caller gives none. thread_budget starts from the affinity mask
// and lowers that figure to the tightest quota cgroup_cpu_limit finds. Cgroup text arrives through
// the caller's `read`, and a file that is absent or does not parse becomes an empty optional,
// which sets no limit instead of raising an error.
constexpr const char *kCgroupRoot = "/sys/fs/cgroup";

// The words of the first line of `text`.
std::vector<std::string> words_of(const std::string &text) {
  std::istringstream line(text.substr(0, text.find('\n')));
  std::vector<std::string> words;
  for (std::string w; line >> w;) words.push_back(w);
  return words;
}

// strtoll stops at the first character it cannot use, so the whole word must be consumed: "100000"
// is a number, "max" and "100ms" give nothing.
std::optional<std::int64_t> number(const std::string &word) {
  if (word.empty()) return std::nullopt;
  char *end = nullptr;
  const long long v = std::strtoll(word.c_str(), &end, 10);
  if (*end != '\0') return std::nullopt;
  return v;
}

// quota / period rounded up; nothing for "no limit" (v2 "max", v1 -1) or what is not a quota.
std::optional<unsigned> cpus_of(std::optional<std::int64_t> quota, std::optional<std::int64_t> period) {
  if (!quota || !period || *quota <= 0 || *period <= 0) return std::nullopt;
  // Adding period - 1 before dividing rounds up: 150000 over 100000 is 249999 / 100000 = 2 CPUs.
  return static_cast<unsigned>(std::max<std::int64_t>(1, (*quota + *period - 1) / *period));
}

// `dir` and each of its parents up to `root` ("/a/b": root/a/b, root/a, root).
std::vector<std::string> ancestors(const std::string &root, std::string dir) {
  std::vector<std::string> dirs;
  while (!dir.empty() && dir.back() == '/') dir.pop_back();
  for (;;) {
    dirs.push_back(root + dir);
    if (dir.empty()) return dirs;
    // Relies on a non-empty path starting with '/': "/a" becomes "", which adds the root itself
    // and ends the loop.
    dir.erase(dir.rfind('/'));
  }
}

// An empty `cpus` leaves `least` alone, so a level without a quota never lifts a limit found at
// another.
void keep_least(std::optional<unsigned> &least, std::optional<unsigned> cpus) {
  if (cpus && (!least || *cpus < *least)) least = cpus;
}

}  // namespace

unsigned affinity_cpus() {
  // The mask grows until it holds every CPU the kernel knows.
  for (int cpus = 1024; cpus <= (1 << 20); cpus *= 2) {
    const std::size_t size = CPU_ALLOC_SIZE(cpus);
    std::unique_ptr<cpu_set_t, void (*)(cpu_set_t *)> set(CPU_ALLOC(cpus), [](cpu_set_t *s) { CPU_FREE(s); });
    if (!set) return 1;
    if (sched_getaffinity(0, size, set.get()) == 0) return std::max(1, CPU_COUNT_S(size, set.get()));
    // EINVAL means the mask is smaller than the kernel's, so the next round doubles it; any other
    // error settles for one thread.
    if (errno != EINVAL) return 1;
  }
  return 1;
}

std::optional<unsigned> cgroup_cpu_limit(const std::string &self_cgroup, const ReadText &read) {
  std::optional<unsigned> least;
  std::istringstream lines(self_cgroup);
  for (std::string line; std::getline(lines, line);) {
    // "hierarchy-id:controllers:path"; the unified hierarchy has id 0 and no controllers.
    const std::size_t first = line.find(':');
    // A missing first colon is passed on as npos, since npos + 1 would wrap to 0 and search the
    // line again from its start.
    const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    if (controllers.empty()) {
      for (const std::string &dir : ancestors(kCgroupRoot, path)) {
        const std::optional<std::string> max = read(dir + "/cpu.max");
        if (!max) continue;
        const std::vector<std::string> w = words_of(*max);
        // "200000 100000" gives 2; in "max 100000" the first word is no number, so this level adds
        // no limit.
        if (w.size() == 2) keep_least(least, cpus_of(number(w[0]), number(w[1])));
      }
      continue;
    }
    std::istringstream names(controllers);
    bool cpu = false;
    // Names are compared whole, so "cpuset" and "cpuacct" do not count as "cpu".
    for (std::string name; std::getline(names, name, ',');) cpu = cpu || name == "cpu";
    if (!cpu) continue;
    // The directory carries the whole controller list, as in /sys/fs/cgroup/cpu,cpuacct.
    for (const std::string &dir : ancestors(std::string(kCgroupRoot) + "/" + controllers, path)) {
      const std::optional<std::string> quota = read(dir + "/cpu.cfs_quota_us");
      const std::optional<std::string> period = read(dir + "/cpu.cfs_period_us");
      if (!quota || !period) continue;
      const std::vector<std::string> q = words_of(*quota), p = words_of(*period);
      if (q.size() == 1 && p.size() == 1) keep_least(least, cpus_of(number(q[0]), number(p[0])));
    }
  }
  return least;
}

unsigned thread_budget(unsigned asked, const ReadText &read) {
  // An explicit request is returned as it is, even above the CPUs available.
  if (asked != 0) return asked;
  unsigned cpus = affinity_cpus();
  if (const std::optional<std::string> self = read("/proc/self/cgroup"))
    if (const std::optional<unsigned> limit = cgroup_cpu_limit(*self, read)) cpus = std::min(cpus, *limit);
  return std::max(1u, cpus);
}

}  // namespace fipsctl::sp800_90b
