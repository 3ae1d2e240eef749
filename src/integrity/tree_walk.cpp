// SPDX-License-Identifier: Apache-2.0
#include "integrity/tree_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "integrity/file_stream.h"
#include "util/handles.h"
#include "util/io.h"
#include "util/wiped.h"

namespace fips {
namespace {

// The directories from the top of the tree down to the one being walked; a
// directory met again below itself is a loop.
struct Ancestor {
  dev_t dev;
  ino_t ino;
  const Ancestor *up;
};

bool on_the_way(const struct stat &st, const Ancestor *up) {
  for (; up != nullptr; up = up->up) {
    if (up->dev == st.st_dev && up->ino == st.st_ino) return true;
  }
  return false;
}

unsigned char type_of(mode_t mode) {
  if (S_ISDIR(mode)) return DT_DIR;
  if (S_ISREG(mode)) return DT_REG;
  if (S_ISLNK(mode)) return DT_LNK;
  return DT_UNKNOWN;
}

struct Entry {
  std::string name;
  unsigned char type;
};

// The visible entries of a directory, in byte order of their names: the same
// order in every locale.
bool list_directory(DIR *listing, std::vector<Entry> &entries) {
  for (;;) {
    // Cleared before every read: only readdir's own errno tells an error from the end.
    errno = 0;
    const struct dirent *entry = ::readdir(listing);
    if (entry == nullptr) break;
    if (entry->d_name[0] != '.') entries.push_back({entry->d_name, entry->d_type});
  }
  if (errno != 0) return false;
  std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.name < b.name; });
  return true;
}

// The files' bytes gathered into whole blocks before they reach the digest:
// a tree of small files then costs one digest call per block, not per file,
// and the digest sees the same stream.
class Blocks {
 public:
  explicit Blocks(KeyedDigest &digest) noexcept : digest_(digest), block_(kStreamBlockSize, std::nothrow) {}
  explicit operator bool() const noexcept { return static_cast<bool>(block_); }

  // Reads the regular file `fd` up to `size`, the size it had when opened: no
  // read to find the end, and bytes appended meanwhile are not taken. A file
  // that no longer fits the block's rest starts a new block, so that it is
  // read in one piece when it can be.
  bool add(int fd, off_t size) noexcept {
    auto left = static_cast<std::uint64_t>(size);
    if (left > kStreamBlockSize - used_ && !flush()) return false;
    while (left > 0) {
      if (used_ == kStreamBlockSize && !flush()) return false;
      const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(left, kStreamBlockSize - used_));
      const ssize_t n = read_some(fd, block_.data() + used_, wanted);
      if (n < 0) return false;
      if (n == 0) break;  // it shrank since
      used_ += static_cast<std::size_t>(n);
      left -= static_cast<std::uint64_t>(n);
    }
    return true;
  }
  bool flush() noexcept {
    const bool fed = digest_.update(block_.data(), used_);
    used_ = 0;
    return fed;
  }

 private:
  KeyedDigest &digest_;
  // The tree's files may hold secrets of the configuration.
  Wiped<unsigned char[]> block_;
  std::size_t used_ = 0;
};

class TreeWalk {
 public:
  // `path_` starts as the tree's path below the root, so that a link can be
  // resolved from the root by the entry's full path.
  TreeWalk(int root, const char *tree, Blocks &blocks) : root_(root), blocks_(blocks), path_(tree) {}
  explicit operator bool() const noexcept { return path_.size() < PATH_MAX; }

  bool walk(UniqueFd dir, const Ancestor &self) {
    Dir listing = adopt_dir(std::move(dir));
    if (!listing) return false;
    std::vector<Entry> entries;
    if (!list_directory(listing.get(), entries)) return false;
    const int fd = ::dirfd(listing.get());
    return std::all_of(entries.begin(), entries.end(),
                       [&](const Entry &entry) { return feed_entry(fd, entry, self); });
  }

 private:
  // The entry's path below the root, kept while it is walked. A path the
  // kernel could not resolve is refused rather than walked in part.
  class Step {
   public:
    Step(TreeWalk &walk, const std::string &name) : walk_(walk), saved_(walk.path_.size()) {
      if (saved_ > 0) walk.path_ += '/';
      walk.path_ += name;
    }
    ~Step() { walk_.path_.resize(saved_); }
    Step(const Step &) = delete;
    Step &operator=(const Step &) = delete;
    explicit operator bool() const noexcept { return walk_.path_.size() < PATH_MAX; }

   private:
    TreeWalk &walk_;
    std::size_t saved_;
  };

  // Plain entries are opened beside their directory and never through a link;
  // a link is followed wherever it leads on the unit.
  UniqueFd open_entry(int dir, const char *name, bool through_link, int flags) const noexcept {
    if (!through_link) return open_file(name, {.flags = flags, .options = kNoLinks, .at = dir});
    return open_file(path_.c_str(), {.flags = flags, .options = kInRoot, .at = root_});
  }
  bool feed_entry(int dir, const Entry &entry, const Ancestor &up) {
    Step step(*this, entry.name);
    if (!step) return false;
    const char *name = entry.name.c_str();
    unsigned char type = entry.type;
    struct stat st {};
    if (type == DT_UNKNOWN) {
      if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
      type = type_of(st.st_mode);
    }
    const bool through_link = type == DT_LNK;
    if (through_link) {
      UniqueFd target = open_entry(dir, name, true, O_PATH);
      if (!target || ::fstat(target.get(), &st) != 0) return false;
      type = type_of(st.st_mode);
    }

    if (type == DT_DIR) {
      UniqueFd sub = open_entry(dir, name, through_link, O_RDONLY | O_DIRECTORY);
      // A directory that cannot be listed fails the digest: leaving it out
      // would seal less than the tree.
      if (!sub || ::fstat(sub.get(), &st) != 0 || on_the_way(st, &up)) return false;
      return walk(std::move(sub), Ancestor{st.st_dev, st.st_ino, &up});
    }
    if (type != DT_REG) return false;
    // Non-blocking, so that an entry swapped for a pipe cannot stall the walk;
    // what was opened must be a regular file, whatever the listing said.
    UniqueFd file = open_entry(dir, name, through_link, O_RDONLY | O_NONBLOCK);
    return file && ::fstat(file.get(), &st) == 0 && S_ISREG(st.st_mode) &&
           blocks_.add(file.get(), st.st_size);
  }

  int root_;
  Blocks &blocks_;
  std::string path_;
};

}  // namespace

bool feed_tree(int root, const char *tree, KeyedDigest &digest) noexcept {
  if (tree == nullptr) return false;
  // The tree itself may be a link, followed on the unit like any other.
  UniqueFd top = open_file(tree, {.flags = O_RDONLY | O_DIRECTORY, .options = kInRoot, .at = root});
  // Only a tree that is not there at all digests as nothing.
  if (!top) return errno == ENOENT;
  struct stat st {};
  if (::fstat(top.get(), &st) != 0) return false;
  try {
    Blocks blocks(digest);
    if (!blocks) return false;
    TreeWalk walk(root, tree, blocks);
    return walk && walk.walk(std::move(top), Ancestor{st.st_dev, st.st_ino, nullptr}) && blocks.flush();
  } catch (...) {
    // Only memory for the listings can run out here.
    return false;
  }
}

}  // namespace fips
