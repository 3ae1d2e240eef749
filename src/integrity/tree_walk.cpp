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
#include "integrity/read_ahead.h"
#include "util/handles.h"
#include "util/io.h"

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

// Feeds the digest the files read ahead, strictly in the order they were queued.
class Feeder {
 public:
  Feeder(ReadAhead &ahead, KeyedDigest &digest) noexcept
      : ahead_(ahead), digest_(digest), rest_(stream_buffer()) {}
  explicit operator bool() const noexcept { return rest_ != nullptr; }

  // Queues a file named in a directory, or one opened already; false when
  // the oldest file, fed to make room, failed.
  bool queue(const std::shared_ptr<Dir> &dir, const std::string &name) {
    if (ahead_.full() && !feed_oldest()) return false;
    QueuedFile &file = ahead_.next();
    file.dir = dir;
    file.name = name;
    ahead_.queue();
    return true;
  }
  bool queue(UniqueFd opened) noexcept {
    if (ahead_.full() && !feed_oldest()) return false;
    ahead_.next().file = std::move(opened);
    ahead_.queue();
    return true;
  }
  bool finish() noexcept {
    while (!ahead_.empty()) {
      if (!feed_oldest()) return false;
    }
    return true;
  }

 private:
  bool feed_oldest() noexcept {
    QueuedFile &file = ahead_.oldest();
    bool fed = file.ok && digest_.update(file.data.get(), file.length) && feed_rest(file);
    ahead_.pop();
    return fed;
  }
  // A file larger than what was read ahead, up to the size it had when
  // opened, in blocks large enough for the digest to set the pace.
  bool feed_rest(QueuedFile &file) noexcept {
    if (!file.file) return true;
    auto left = static_cast<std::uint64_t>(file.size) - file.length;
    while (left > 0) {
      const ssize_t n = read_some(file.file.get(), rest_.get(),
                                  static_cast<std::size_t>(std::min<std::uint64_t>(left, kStreamBlockSize)));
      if (n < 0) return false;
      if (n == 0) break;
      if (!digest_.update(rest_.get(), static_cast<std::size_t>(n))) return false;
      left -= static_cast<std::uint64_t>(n);
    }
    return true;
  }

  ReadAhead &ahead_;
  KeyedDigest &digest_;
  std::unique_ptr<unsigned char[]> rest_;
};

class TreeWalk {
 public:
  // `path_` starts as the tree's path below the root, so that a link can be
  // resolved from the root by the entry's full path.
  TreeWalk(int root, const char *tree, Feeder &feeder) noexcept : root_(root), feeder_(feeder) {
    std::size_t n = std::strlen(tree);
    ok_ = n < sizeof path_;
    if (!ok_) n = 0;
    std::memcpy(path_, tree, n);
    path_[n] = '\0';
    length_ = n;
  }
  explicit operator bool() const noexcept { return ok_; }

  int walk(UniqueFd dir, const Ancestor &self) {
    // Shared with the files queued from it, which are opened in it later.
    auto listing = std::make_shared<Dir>(::fdopendir(dir.get()));
    if (!*listing) return -1;
    dir.release();
    std::vector<Entry> entries;
    if (!list_directory(listing->get(), entries)) return -1;
    for (const Entry &entry : entries) {
      if (feed_entry(listing, entry, self) != 0) return -1;
    }
    return 0;
  }

 private:
  // The entry's path below the root, kept while it is walked. A name that does
  // not fit is refused: a cut path could name another file.
  class Step {
   public:
    Step(TreeWalk &walk, const std::string &name) noexcept : walk_(walk), saved_(walk.length_) {
      std::size_t sep = saved_ > 0 ? 1 : 0;
      if (saved_ + sep + name.size() >= sizeof walk.path_) return;
      if (sep != 0) walk.path_[saved_] = '/';
      std::memcpy(walk.path_ + saved_ + sep, name.c_str(), name.size() + 1);
      walk.length_ = saved_ + sep + name.size();
      ok_ = true;
    }
    ~Step() { walk_.path_[walk_.length_ = saved_] = '\0'; }
    Step(const Step &) = delete;
    Step &operator=(const Step &) = delete;
    explicit operator bool() const noexcept { return ok_; }

   private:
    TreeWalk &walk_;
    std::size_t saved_;
    bool ok_ = false;
  };

  // Plain entries are opened beside their directory and never through a link;
  // a link is followed wherever it leads on the unit.
  UniqueFd open_entry(int dir, const char *name, bool through_link, int flags) const noexcept {
    if (!through_link) return UniqueFd(::openat(dir, name, flags | O_NOFOLLOW | O_CLOEXEC));
    return open_in_root(root_, path_, flags);
  }

  int feed_entry(const std::shared_ptr<Dir> &listing, const Entry &entry, const Ancestor &up) {
    const int dir = ::dirfd(listing->get());
    Step step(*this, entry.name);
    if (!step) return -1;
    const char *name = entry.name.c_str();
    unsigned char type = entry.type;
    struct stat st {};
    if (type == DT_UNKNOWN) {
      if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return -1;
      type = type_of(st.st_mode);
    }
    bool through_link = type == DT_LNK;
    if (through_link) {
      UniqueFd target = open_entry(dir, name, true, O_PATH);
      if (!target || ::fstat(target.get(), &st) != 0) return -1;
      type = type_of(st.st_mode);
    }

    if (type == DT_DIR) {
      UniqueFd sub = open_entry(dir, name, through_link, O_RDONLY | O_DIRECTORY);
      // A directory that cannot be listed fails the digest: leaving it out
      // would seal less than the tree.
      if (!sub) return -1;
      if (::fstat(sub.get(), &st) != 0 || on_the_way(st, &up)) return -1;
      return walk(std::move(sub), Ancestor{st.st_dev, st.st_ino, &up});
    }
    if (type != DT_REG) return -1;
    if (!through_link) return feeder_.queue(listing, entry.name) ? 0 : -1;
    // Non-blocking, so that an entry swapped for a pipe cannot stall the walk.
    UniqueFd file = open_entry(dir, name, true, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    return file && feeder_.queue(std::move(file)) ? 0 : -1;
  }

  int root_;
  bool ok_ = false;
  Feeder &feeder_;
  char path_[PATH_MAX];
  std::size_t length_ = 0;
};

}  // namespace

int feed_tree(int root, const char *tree, KeyedDigest &digest, std::size_t readers) noexcept {
  if (tree == nullptr) return -1;
  // The tree itself may be a link, followed on the unit like any other.
  UniqueFd top = open_in_root(root, tree, O_RDONLY | O_DIRECTORY);
  // Only a tree that is not there at all digests as nothing.
  if (!top) return errno == ENOENT ? 0 : -1;
  struct stat st {};
  if (::fstat(top.get(), &st) != 0) return -1;
  try {
    // Declared first, so that its readers are stopped and joined last, after
    // the walk let go of everything it queued.
    ReadAhead ahead(readers);
    if (!ahead) return -1;
    Feeder feeder(ahead, digest);
    if (!feeder) return -1;
    TreeWalk walk(root, tree, feeder);
    if (!walk) return -1;
    if (walk.walk(std::move(top), Ancestor{st.st_dev, st.st_ino, nullptr}) != 0) return -1;
    return feeder.finish() ? 0 : -1;
  } catch (...) {
    // Only memory for the listings can run out here.
    return -1;
  }
}

}  // namespace fips
