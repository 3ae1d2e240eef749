// A small state file read and rewritten under an exclusive lock (on <path>.lock),
// so that processes sharing the unit see each change whole.
#pragma once

#include <functional>
#include <string>

namespace sim {

// Runs `change` on the file's text under the lock and writes back what it leaves.
// A read-only look passes a change that leaves the text as it is.
bool with_locked_file(const std::string &path, const std::function<void(std::string &)> &change);

// Appends one line to a log file under the lock.
void append_line(const std::string &path, const std::string &line);

}  // namespace sim
