// SPDX-License-Identifier: Apache-2.0
#include "output/staged_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "output/directory_tree.h"
#include "output/streams.h"
#include "sim/in_unit.h"
#include "util/io.h"

namespace fipsctl {

StagedDirectory::StagedDirectory(int parent, std::string leaf, std::string shown)
    : parent_(parent), leaf_(std::move(leaf)), shown_(std::move(shown)) {
  // The process id keeps two runs apart; the number after it steps past what a
  // run that was cut off left under the same id.
  bool made = false;
  for (int attempt = 0; attempt < 100 && !made; ++attempt) {
    hidden_ = "." + leaf_ + ".partial-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
    made = ::mkdirat(parent_, hidden_.c_str(), 0755) == 0;
    if (!made && errno != EEXIST) break;
  }
  if (!made) {
    fail("cannot make " + shown_ + ": " + sim::reason(errno));
    hidden_.clear();
    return;
  }
  dir_ = fips::open_file(hidden_.c_str(),
                         {.flags = O_RDONLY | O_DIRECTORY, .options = fips::kNoLinks, .at = parent_});
  if (!dir_) fail("cannot open " + shown_ + ": " + sim::reason(errno));
}

StagedDirectory::~StagedDirectory() {
  if (committed_ || hidden_.empty()) return;
  dir_.reset();
  struct stat st {};
  std::string error;
  if (::fstatat(parent_, hidden_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      !remove_tree(parent_, hidden_, st.st_dev, shown_ + " (written as " + hidden_ + ")", error))
    fail("cannot take away the unfinished " + error);
}

bool StagedDirectory::commit() {
  const char *failed = nullptr;
  if (::fsync(dir_.get()) != 0) {
    failed = "cannot sync ";
  } else if (::renameat2(parent_, hidden_.c_str(), parent_, leaf_.c_str(), RENAME_NOREPLACE) != 0) {
    failed = "cannot put in place ";
  } else {
    committed_ = true;
    // In place; only a sync of its parent makes the name last.
    if (::fsync(parent_) != 0) failed = "cannot sync the directory holding ";
  }
  if (failed != nullptr) fail(failed + shown_ + ": " + sim::reason(errno));
  return failed == nullptr;
}

}  // namespace fipsctl
