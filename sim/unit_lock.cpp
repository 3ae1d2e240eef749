// SPDX-License-Identifier: Apache-2.0
#include "sim/unit_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "sim/in_unit.h"
#include "sim/locked_file.h"
#include "sim/sim.h"
#include "util/io.h"

namespace sim {
namespace {

// A holder writes its record just after it takes the lock: a waiter gives it this
// long (in steps of 10 ms) before it says it does not know who holds the unit.
constexpr int kRecordTries = 20;
constexpr long kRecordStepNs = 10L * 1000 * 1000;
// The directory replaced under a waiter this often in a row is no longer a unit in use.
constexpr int kMaxAttempts = 100;
// The most of a record a waiter reads: "<pid> <command>\n" is far shorter.
constexpr std::size_t kMaxRecord = 256;

fips::UniqueFd state_dir(int unit) {
  return fips::open_file(kStateDir, {.flags = O_PATH | O_DIRECTORY, .options = fips::kNoLinks, .at = unit});
}

std::string record_text(pid_t pid, const std::string &command) {
  return std::to_string(pid) + " " + command + "\n";
}

// Who the record says holds the unit, when that process still runs; "" otherwise.
// Only its first short line is read: a record of any size costs a waiter no more.
std::string recorded_holder(int unit) {
  fips::UniqueFd dir = state_dir(unit);
  if (!dir) return {};
  fips::UniqueFd fd = open_regular_at(dir.get(), kHolderFile, O_RDONLY);
  char head[kMaxRecord];
  const ssize_t n = fd ? fips::read_full(fd.get(), head, sizeof head) : -1;
  if (n <= 0) return {};
  const std::string text(head, static_cast<std::size_t>(n));
  std::size_t space = text.find(' ');
  std::size_t end = text.find('\n');
  if (space == std::string::npos || end == std::string::npos || end < space) return {};
  char *after = nullptr;
  errno = 0;
  long pid = std::strtol(text.c_str(), &after, 10);
  if (errno != 0 || after != text.c_str() + space || pid <= 0) return {};
  // A holder that was killed left its record behind.
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return {};
  return "pid " + std::to_string(pid) + " (" + text.substr(space + 1, end - space - 1) + ")";
}

bool try_lock(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }

// Waits for the lock, telling `on_wait` once who holds it. False with errno set.
bool wait_for(int fd, const std::function<void(const std::string &)> &on_wait, bool &announced) {
  if (try_lock(fd)) return true;
  if (errno != EWOULDBLOCK && errno != EINTR) return false;
  if (!announced) {
    std::string holder;
    for (int i = 0; i < kRecordTries && (holder = recorded_holder(fd)).empty(); ++i) {
      const timespec step{0, kRecordStepNs};
      ::nanosleep(&step, nullptr);
      if (try_lock(fd)) return true;
    }
    on_wait(holder.empty() ? "another command" : holder);
    announced = true;
  }
  int locked;
  while ((locked = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
  }
  return locked == 0;
}

// Whether `dir` still names the directory held open: a waiter may find it taken away.
bool still_named(int fd, const std::string &dir) {
  struct stat held {
  }, named{};
  return ::fstat(fd, &held) == 0 && ::stat(dir.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

// Makes `dir` and its missing parents; `made` gets each directory this call made.
bool make_directories(const std::string &dir, std::vector<std::string> &made) {
  std::error_code ec;
  std::filesystem::path full = std::filesystem::absolute(dir, ec).lexically_normal();
  if (ec) {
    errno = ec.value();
    return false;
  }
  std::filesystem::path prefix;
  for (const std::filesystem::path &part : full) {
    prefix /= part;
    struct stat st {};
    if (part.empty() || prefix == prefix.root_path() || ::stat(prefix.c_str(), &st) == 0) continue;
    if (::mkdir(prefix.c_str(), 0755) == 0) {
      made.push_back(prefix.string());
    } else if (errno != EEXIST) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<UnitLock> UnitLock::acquire(const std::string &dir, const std::string &command, bool create,
                                          const std::function<void(const std::string &)> &on_wait,
                                          std::string &error) {
  std::vector<std::string> made;
  bool announced = false;
  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    UnitLock lock;
    lock.dir_ = dir;
    lock.fd_ = fips::open_file(dir.c_str(), {.flags = O_RDONLY | O_DIRECTORY});
    if (!lock.fd_ && errno == ENOENT && create) {
      if (!make_directories(dir, made)) {
        error = "cannot create " + dir + ": " + std::strerror(errno);
        for (auto it = made.rbegin(); it != made.rend(); ++it) ::rmdir(it->c_str());
        return std::nullopt;
      }
      lock.fd_ = fips::open_file(dir.c_str(), {.flags = O_RDONLY | O_DIRECTORY});
    }
    if (!lock.fd_) {
      // No directory there: nothing to hold, and choosing or making the unit says so.
      if ((errno == ENOENT && !create) || errno == ENOTDIR) return std::nullopt;
      error = "cannot lock the unit " + dir + ": " + std::strerror(errno);
      return std::nullopt;
    }
    if (!wait_for(lock.fd_.get(), on_wait, announced)) {
      error = "cannot lock the unit " + dir + ": " + std::strerror(errno);
      return std::nullopt;
    }
    if (!still_named(lock.fd_.get(), dir)) continue;
    lock.made_ = std::move(made);
    // The record only tells waiters who they wait for: a unit on a full or read-only
    // file system is still held, and the command refuses only for what it must change.
    lock.record(command);
    return lock;
  }
  error = "cannot lock the unit " + dir + ": it is replaced again and again";
  return std::nullopt;
}

void UnitLock::record(const std::string &command) {
  // A unit still to be made has no record of who makes it; a directory that is no
  // unit is refused when the unit is chosen.
  fips::UniqueFd dir = state_dir(fd_.get());
  if (!dir) return;
  recorded_ = replace_own_file(dir.get(), kHolderFile, record_text(::getpid(), command));
  // A record that could not be replaced may be an earlier holder's, whose pid may be
  // reused by now: it goes rather than name the wrong process (removing needs no space).
  if (!recorded_) ::unlinkat(dir.get(), kHolderFile, 0);
  state_dir_ = std::move(dir);
}

UnitLock::~UnitLock() {
  // While the lock is held no one else writes a record, so the one there is this
  // process's own, or a killed holder's: either goes. The directory is the one the
  // record went into (init --force may have made a new sim/ since, which has none),
  // held from then on, so nothing that fails now can keep the record standing.
  if (fd_ && recorded_ && state_dir_) ::unlinkat(state_dir_.get(), kHolderFile, 0);
}

void UnitLock::remove_made_directories() {
  for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
    if (::rmdir(it->c_str()) != 0) break;
  }
  made_.clear();
}

}  // namespace sim
