// A small state file read and rewritten under an exclusive lock (on <name>.lock),
// so that processes sharing the unit see each change whole.
#pragma once

#include <functional>
#include <string>

namespace sim {

// Runs `change` on the text of the file `name` in the directory `dir` under the
// lock and writes back what it leaves; a missing file reads as "". A read-only
// look passes a change that leaves the text as it is. False with errno set when
// the file cannot be locked, read (not a regular file: EINVAL) or replaced.
bool with_locked_file(int dir, const std::string &name, const std::function<void(std::string &)> &change);
// The same for a file of the unit ("sim/flags"), its directory resolved inside the unit.
bool with_locked_file(const std::string &relative, const std::function<void(std::string &)> &change);

// Appends one line to a log file of the unit under the lock; false with errno set.
bool append_line(const std::string &relative, const std::string &line);

}  // namespace sim
