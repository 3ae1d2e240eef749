/* SPDX-License-Identifier: Apache-2.0 */
// One command at a time on a unit: an exclusive flock on the unit's directory,
// held for the whole command, so that commands that change the unit queue rather
// than interleave. The directory itself is the lock: it outlives `init --force`
// (which empties it) and exists before `init` has made anything in it. The holder
// records its pid and command in sim/holder for those that wait behind it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "util/handles.h"

namespace sim {

// The holder's record: "<pid> <command>".
inline constexpr const char *kHolderFile = "holder";

class UnitLock {
 public:
  // Takes the unit in `dir`, waiting while another command holds it; `on_wait` is
  // called once, with who holds it ("pid 123 (seed)"), before the wait. With
  // `create`, a missing directory is made first (and taken away again by
  // remove_made_directories). The holder's record is a courtesy to waiters: one
  // that cannot be written is left out. None, with `error` set, when the lock
  // cannot be taken; none with `error` empty when there is no directory
  // to hold (`dir` is missing, without `create`, or is no directory).
  static std::optional<UnitLock> acquire(const std::string &dir, const std::string &command, bool create,
                                         const std::function<void(const std::string &)> &on_wait,
                                         std::string &error);

  UnitLock(UnitLock &&) noexcept = default;
  UnitLock &operator=(UnitLock &&) noexcept = default;
  UnitLock(const UnitLock &) = delete;
  UnitLock &operator=(const UnitLock &) = delete;
  // Drops the holder's record; closing the directory releases the lock.
  ~UnitLock();

  // Removes the directories acquire() made, when they are still empty: a command
  // that failed to make a unit in a new directory leaves nothing behind.
  void remove_made_directories();

 private:
  UnitLock() = default;
  // Writes the holder's record, when it can.
  void record(const std::string &command);

  std::string dir_;
  fips::UniqueFd fd_;              // the unit's directory, flocked
  std::vector<std::string> made_;  // the directories acquire() created, in order
  fips::UniqueFd state_dir_;       // where the record was written, held for its removal
  bool recorded_ = false;
};

}  // namespace sim
