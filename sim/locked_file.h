/* SPDX-License-Identifier: Apache-2.0 */
// A small state file read and rewritten under an exclusive lock (on <name>.lock),
// so that processes sharing the unit see each change whole.
#pragma once

#include <functional>
#include <string>

namespace sim {

// Which call failed, for the message: verb "lock", "read" or "write", and the
// file it failed on (the lock, the state file or the one written beside it).
struct FileFailure {
  std::string verb;
  std::string file;
};

// Runs `change` on the text of the file `name` in the directory `dir` under the
// lock and writes back what it leaves; a missing file reads as "". A read-only
// look passes a change that leaves the text as it is. False with errno set when
// the file cannot be locked, read (not a regular file: EINVAL) or replaced, and
// then `failure`, when given, says which.
bool with_locked_file(int dir, const std::string &name, const std::function<void(std::string &)> &change,
                      FileFailure *failure = nullptr);
// The same for a file of the unit ("sim/flags"), its directory resolved inside
// the unit; `failure` names the file as the unit's path ("sim/flags.lock").
bool with_locked_file(const std::string &relative, const std::function<void(std::string &)> &change,
                      FileFailure *failure = nullptr);

// The text of the simulator's own file `name` in `dir` ("" when it is missing), and a
// replacement of it written beside it and renamed over it, so that a reader finds the
// old text or the new one whole. A link is never followed, anything but a regular file
// is refused (EINVAL). False with errno set.
bool read_own_file_at(int dir, const std::string &name, std::string &text);
bool replace_own_file(int dir, const std::string &name, const std::string &text);

// Appends one line to a log file of the unit under the lock; false with errno set.
bool append_line(const std::string &relative, const std::string &line);

}  // namespace sim
