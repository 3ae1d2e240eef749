/* SPDX-License-Identifier: Apache-2.0 */
// The simulator's logs read in blocks, never whole: they never rotate, so a
// unit that has run for long holds logs larger than a reader should keep.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>

#include "util/handles.h"

namespace sim {

// A line longer than this reaches the reader cut to it, so no log, however it
// was written, makes a reader hold more than a block and a line.
inline constexpr std::size_t kMaxLogLine = std::size_t{64} * 1024;

class LogReader {
 public:
  // Opens one of the simulator's own logs ("sim/events.log") as its other files
  // are read (a link refused, a FIFO not waited on). A missing log reads as
  // empty; one that cannot be opened, or a read that fails later, is recorded
  // as the platform's failure and reads as ending there.
  explicit LogReader(const std::string &relative);

  // Where the log ends now: the mark for the lines appended after it.
  off_t end() const;
  // Where the last `count` lines begin, found reading backwards from the end.
  off_t start_of_last(std::size_t count);
  // Calls `line` with each line (without its newline) from `from` to where
  // the log ends when the read gets there; false when a read failed.
  bool each_line(off_t from, const std::function<void(const std::string &)> &line);

 private:
  bool failed(int error);

  std::string relative_;
  fips::UniqueFd fd_;
};

}  // namespace sim
