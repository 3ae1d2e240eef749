// SPDX-License-Identifier: Apache-2.0
#include "sim/locked_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "sim/in_unit.h"
#include "util/io.h"

namespace sim {
namespace {

// Keeps a failure's errno across the cleanup that follows it.
bool failed(int error) {
  errno = error;
  return false;
}

// Every file here is the simulator's own and regular: a link is never followed
// and anything else is refused without blocking on it.
fips::UniqueFd open_own(int dir, const std::string &name, int flags) {
  return open_regular_at(dir, name, flags, 0644);
}

// An open file held under an exclusive lock until it is closed (closing drops the lock).
fips::UniqueFd lock(int dir, const std::string &name, int flags) {
  fips::UniqueFd fd = open_own(dir, name, flags);
  if (!fd) return fd;
  int locked;
  while ((locked = ::flock(fd.get(), LOCK_EX)) != 0 && errno == EINTR) {
  }
  // Working on without the lock could lose another process's change.
  if (locked != 0) {
    int error = errno;
    fd.reset();
    errno = error;
  }
  return fd;
}

bool read_own(int dir, const std::string &name, std::string &text) {
  fips::UniqueFd fd = open_own(dir, name, O_RDONLY);
  if (!fd) return errno == ENOENT;
  return fips::read_all(fd.get(), text);
}

// Keeps which call failed, errno untouched; false.
bool failed_on(FileFailure *failure, const char *verb, const std::string &file) {
  int error = errno;
  if (failure != nullptr) *failure = FileFailure{verb, file};
  return failed(error);
}

// The new text goes to a file beside the old one and then takes its name, so a
// write that fails or a process that dies halfway leaves the old state whole.
// Under the lock nothing else writes that file: one already there was left by a
// change that was stopped, and goes first. The state need not outlive a power
// cut of the machine, so a change that fails leaves the old state.
bool replace(int dir, const std::string &name, const std::string &text, FileFailure *failure) {
  const std::string next = name + ".new";
  fips::Replacement replacement(dir, name.c_str(), next.c_str(), 0644,
                                fips::Replacement::DirectorySync::kNone);
  if (!replacement) return failed_on(failure, "write", next);
  if (fips::write_all(replacement.fd(), text.data(), text.size()) && replacement.commit()) return true;
  return failed_on(failure, "write", replacement.failed_at_rename() ? name : next);
}

// The directory of a file of the unit and the file's own name in it.
fips::UniqueFd unit_dir_of(const std::string &relative, std::string &name) {
  std::size_t slash = relative.find_last_of('/');
  name = slash == std::string::npos ? relative : relative.substr(slash + 1);
  return open_in_unit(slash == std::string::npos ? "." : relative.substr(0, slash + 1), O_PATH | O_DIRECTORY);
}

}  // namespace

bool with_locked_file(int dir, const std::string &name, const std::function<void(std::string &)> &change,
                      FileFailure *failure) {
  // The lock is on a file of its own: the state file itself is replaced by each change.
  const std::string lock_name = name + ".lock";
  fips::UniqueFd held = lock(dir, lock_name, O_RDWR | O_CREAT);
  // A file system that takes no write (read-only, or full while the lock is still to be
  // made) leaves a look to go on: flock takes a descriptor opened for reading too, and
  // without a lock file a look still reads a whole state, since each change renames a
  // whole file into place. A change needs the lock: without one, two of them could
  // each write over the other's.
  const int lock_error = errno;
  const bool no_write = !held && (errno == EROFS || errno == ENOSPC || errno == EDQUOT);
  if (no_write) {
    held = lock(dir, lock_name, O_RDONLY);
    if (!held && errno == ENOENT) errno = 0;
  }
  if (!held && (!no_write || errno != 0)) return failed_on(failure, "lock", lock_name);
  std::string text;
  if (!read_own(dir, name, text)) return failed_on(failure, "read", name);
  std::string before = text;
  change(text);
  if (text == before) return true;
  if (!held) {
    errno = lock_error;
    return failed_on(failure, "lock", lock_name);
  }
  return replace(dir, name, text, failure);
}

bool with_locked_file(const std::string &relative, const std::function<void(std::string &)> &change,
                      FileFailure *failure) {
  std::string name;
  fips::UniqueFd dir = unit_dir_of(relative, name);
  if (!dir) return failed_on(failure, "open the directory of", relative);
  if (with_locked_file(dir.get(), name, change, failure)) return true;
  // The same directory as the state file's, in the unit's terms.
  if (failure != nullptr) failure->file = relative.substr(0, relative.size() - name.size()) + failure->file;
  return false;
}

bool read_own_file_at(int dir, const std::string &name, std::string &text) {
  text.clear();
  return read_own(dir, name, text);
}

bool replace_own_file(int dir, const std::string &name, const std::string &text) {
  return replace(dir, name, text, nullptr);
}

namespace {

// Whether the log's last byte is anything but a line feed: a line that a crash cut
// short (the logs are appended without a sync). False for an empty log.
bool ends_torn(int fd, bool &torn) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  torn = false;
  if (st.st_size == 0) return true;
  char last = '\n';
  ssize_t n = 0;
  do n = ::pread(fd, &last, 1, st.st_size - 1);
  while (n < 0 && errno == EINTR);
  if (n < 0) return false;
  torn = n == 1 && last != '\n';
  return true;
}

}  // namespace

bool append_line(const std::string &relative, const std::string &line) {
  std::string name;
  fips::UniqueFd dir = unit_dir_of(relative, name);
  if (!dir) return false;
  // Read as well as appended: the last byte says whether the log ends in a torn line.
  fips::UniqueFd fd = lock(dir.get(), name, O_RDWR | O_CREAT | O_APPEND);
  bool torn = false;
  if (!fd || !ends_torn(fd.get(), torn)) return false;
  // A record appended to a torn line would read as part of it: it starts a line of its own.
  const std::string text = (torn ? "\n" : "") + line + "\n";
  // A file system may report a lost write only when the file is closed.
  return fips::write_all(fd.get(), text.data(), text.size()) && fd.close() == 0;
}

}  // namespace sim
