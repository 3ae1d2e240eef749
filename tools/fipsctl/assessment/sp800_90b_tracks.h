/* SPDX-License-Identifier: Apache-2.0 */
// assess-entropy's SP 800-90B tracks: the non-IID and IID tracks on a file of
// samples and the restart tests on a restart data set, with their options.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "frame/command.h"
#include "output/progress.h"
#include "sp800_90b/threads.h"

namespace fipsctl {

struct TrackOptions {
  bool non_iid = false;
  bool iid = false;
  bool all = false;
  int bits = 0;  // 0: inferred from the data
  std::string restart;
  double initial = 0;
  std::string report;
  std::optional<std::uint64_t> seed;
  int threads = 0;  // 0: the CPUs the process may use
};

// Adds --non-iid, --iid, --all, --bits, --restart, --initial, --report, --seed and --threads.
void add_track_options(Command &command, TrackOptions &options);

// Whether the options ask for a track rather than the quick assessment.
bool track_requested(const TrackOptions &options);

// A file's samples for the tracks; false, with a line on standard error, when it
// cannot be read or holds more than the tracks take.
bool read_track_samples(const std::string &file, std::vector<std::uint8_t> &raw);

// Reports a track's steps ("1200 of 10000 shuffles") on the progress line.
sp800_90b::ProgressReport steps_on(Progress &line, const char *steps);

// The threads the tracks run on: `asked` (--threads) when not 0, otherwise the
// CPUs this process may use within its cgroup's CPU quota.
unsigned track_threads(int asked);

// Runs the tracks asked for on `file` (or the restart set) and prints them;
// 0 when they support the claim (or, with none, when their tests pass), 1 when
// not, 2 on bad usage.
int assess_tracks(const std::string &file, const TrackOptions &options, std::optional<double> claim,
                  bool json);

}  // namespace fipsctl
