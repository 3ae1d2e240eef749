/* SPDX-License-Identifier: Apache-2.0 */
// A new directory written whole or not at all: it is filled under a hidden name
// beside its own and renamed into place when everything in it is written and
// synced, so that a failure or a cut never leaves part of it under its name.
#pragma once

#include <string>

#include "util/handles.h"

namespace fipsctl {

class StagedDirectory {
 public:
  // Makes the hidden directory in the open directory `parent` for the name `leaf`;
  // `shown` is how the messages name the finished directory.
  StagedDirectory(int parent, std::string leaf, std::string shown);
  // Takes away whatever the hidden directory holds unless it was committed.
  ~StagedDirectory();
  StagedDirectory(const StagedDirectory &) = delete;
  StagedDirectory &operator=(const StagedDirectory &) = delete;

  // The hidden directory; not valid when it could not be made (a line on
  // standard error said why).
  int get() const noexcept { return dir_.get(); }
  explicit operator bool() const noexcept { return static_cast<bool>(dir_); }

  // Syncs the directory, renames it to its name (never over anything there) and
  // syncs its parent; false, with a line on standard error, when it cannot. The
  // files in it must have been synced.
  bool commit();

 private:
  int parent_;
  std::string leaf_, shown_, hidden_;
  fips::UniqueFd dir_;
  bool committed_ = false;
};

}  // namespace fipsctl
