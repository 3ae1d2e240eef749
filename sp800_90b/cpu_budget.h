/* SPDX-License-Identifier: Apache-2.0 */
// How many threads the assessment may run: the CPUs the process may run on
// (its affinity, which taskset and cpusets narrow), and no more than a cgroup's
// CPU quota allows, as an OpenMP runtime counts them. Run on more, the threads
// only take turns, and each holds its own work buffers.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace fipsctl::sp800_90b {

// The CPUs in the process's affinity mask (at least 1).
unsigned affinity_cpus();

// A file's whole text, or nothing when it cannot be read.
using ReadText = std::function<std::optional<std::string>(const std::string &path)>;

// The CPUs a cgroup quota allows the process (its quota over its period, rounded
// up), the least along its cgroup's path to the root, in either cgroup version;
// nothing when no quota is set. `self_cgroup` is the text of /proc/self/cgroup;
// `read` reads the controllers' files under /sys/fs/cgroup.
std::optional<unsigned> cgroup_cpu_limit(const std::string &self_cgroup, const ReadText &read);

// The threads to run: `asked` when not 0, otherwise the affinity's CPUs within the cgroup's limit.
unsigned thread_budget(unsigned asked, const ReadText &read);

}  // namespace fipsctl::sp800_90b
