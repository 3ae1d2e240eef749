/* SPDX-License-Identifier: Apache-2.0 */
// The one I/O layer of the library, its simulator (sim/), its host binding
// (host/) and fipsctl: whole writes and reads across short transfers and
// interruptions, the one call that opens a file, the one atomic replacement,
// the one whole-file read, and whether a directory is the machine's own "/".
//
// Every open goes through open_file(), which takes what the caller needs as
// options: a fixed path of the unit ("/data/etc/fips_sys", "/dev/console") is
// resolved under the platform's root (on the appliance the root is "" and the
// path is used as it is; under any other root, a simulated unit or a test's
// directory, the root stands for "/", so a link placed in the unit, absolute
// or climbing, can never reach the machine's own files); a path a caller hands
// over is used as given. O_CLOEXEC is always added, and O_NOCTTY to every open
// but a path-only one, so no open makes a terminal the caller's.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <climits>
#include <cstddef>
#include <string>

#include "util/handles.h"

namespace fips {

// False when the descriptor takes no more bytes (a full disk) or fails.
bool write_all(int fd, const void *data, std::size_t size) noexcept;
// Overwrites every byte of the open regular file with zeros, in place from its
// start, and forces them to storage: the one way a file's secret is wiped. Not
// truncated, which would hand the old blocks back with the secret still on them.
bool zero_contents(int fd) noexcept;
// One read, repeated while it is interrupted: what read(2) answers otherwise.
ssize_t read_some(int fd, void *buffer, std::size_t size) noexcept;
// Reads until `size` bytes or the end of the file; the count read, or -1 on an error.
ssize_t read_full(int fd, void *buffer, std::size_t size) noexcept;
// Whether exactly `size` bytes could be read: false on an error or an end of the file before them.
bool read_exact(int fd, void *buffer, std::size_t size) noexcept;

// What an open needs beside open(2)'s own flags (O_RDONLY, O_WRONLY, O_CREAT,
// O_TRUNC, O_APPEND, O_DIRECTORY, O_PATH, O_EXCL, ...), combined with |.
enum OpenOption : unsigned {
  // `path` is a fixed path of the unit, absolute, resolved under host_root().
  kFixedPath = 1U << 0,
  // `path` is resolved with the directory `at` standing for "/": an absolute
  // link or a ".." step names the root's own files. On a kernel without
  // openat2 this works only where `at` is the machine's own "/".
  kInRoot = 1U << 1,
  // The last component is never a link: one there is refused with ELOOP
  // (ENOTDIR with O_DIRECTORY); with O_PATH the link itself is opened.
  kNoLinks = 1U << 2,
  // The open itself never waits (a FIFO without a partner, a terminal); the
  // descriptor blocks as usual afterwards unless the flags hold O_NONBLOCK.
  kNoBlockOpen = 1U << 3,
  // Only a regular file: opened without blocking, refused with EISDIR for a
  // directory and EINVAL for anything else (a FIFO no one reads, opened for
  // writing, the kernel refuses with ENXIO), and truncated (O_TRUNC) only
  // once it is known to be regular, so a device is never cut.
  kRegularOnly = 1U << 4,
  // With kRegularOnly and an existing file: what the path names is looked at
  // first, opened only as a path (which releases no FIFO's waiting writer and
  // runs no device's open), and anything but a regular file is refused there,
  // unopened, as kRegularOnly refuses it. The open that follows is checked as
  // before, against a swap in between.
  kCheckBeforeOpen = 1U << 5,
};

// How to open: open(2)'s flags, the mode of a file created, the options, and
// the directory a relative path starts from (the root with kInRoot; unused
// with kFixedPath).
struct OpenHow {
  int flags = O_RDONLY;
  mode_t mode = 0;
  unsigned options = 0;
  int at = AT_FDCWD;
};

// The one opening call. An invalid request (no path, a fixed path that is
// not absolute) fails with EINVAL.
UniqueFd open_file(const char *path, const OpenHow &how) noexcept;

// The directory holding a fixed path, resolved under the root, and where its
// last component starts in `absolute`; for unlinkat, renameat, fstatat.
UniqueFd open_fixed_parent(const char *absolute, const char **leaf) noexcept;

// Clears O_NONBLOCK on an open descriptor; false when the flags cannot be changed.
bool set_blocking(int fd) noexcept;

// Reads what is left of an open file into `text`, replacing what it held;
// false with errno set on an error (ENOMEM when the text does not fit).
bool read_all(int fd, std::string &text) noexcept;

// Whether the directory `dir` (open, O_PATH is enough) is the machine's own
// "/": as a unit's root, the library's fixed paths would be the real ones.
bool is_machine_root(int dir) noexcept;
// The same for a path, followed through links ("/.", "//", a link to "/").
bool is_machine_root(const char *dir) noexcept;

// Forces an open file of a fixed path to storage, and the directory that holds
// its name with it: a file just made is not found after a power cut unless its
// directory reached storage too.
bool sync_fixed(int fd, const char *absolute) noexcept;

// Removes a fixed path (a file, not a directory). True when it is gone, with
// its directory on storage, also when it was never there.
bool remove_fixed(const char *absolute) noexcept;
// A stdio stream over an open descriptor, which it then owns; on failure the
// descriptor is closed and the stream is empty.
File adopt_file(UniqueFd fd, const char *mode) noexcept;
// A directory listing over an open directory descriptor, which it then owns.
Dir adopt_dir(UniqueFd fd) noexcept;

// Overwrites `name` in the directory `dir` before the caller lets it go: what
// a file holding a secret is given to. False when it could not.
using Wipe = bool (*)(int dir, const char *name) noexcept;

// Whose new versions remove_temporaries() removes.
enum class TemporariesOf { kGoneProcesses, kThisProcess };

// Removes from the directory `listing` (open for reading, O_DIRECTORY) the new
// versions of `leaf` that replacements of a fixed path name ".<leaf>.<pid>.<n>":
// those of processes that are gone (a live one's is its own business, another
// user's included), or this process's own. `wipe`, when given, is called on
// each before it is removed (a new version of a secret holds the secret).
// False when a wipe or a removal failed; errno is kept. Without `wipe` it
// allocates nothing and calls only what a signal handler may, so a handler
// can take away what an interrupted replacement leaves.
bool remove_temporaries(int listing, const char *leaf, TemporariesOf whose, Wipe wipe = nullptr) noexcept;

// A new version of a file, written beside it under a name of its own and
// renamed over it only once it is whole on storage: a reader beside the
// writer finds the old content or the new, never an empty or short file.
// Dropped without commit(), the new version is removed and the old one stays.
class Replacement {
 public:
  // Whether commit() forces the directory to storage after the rename. State
  // that need not outlive a power cut of the machine (the simulator's) skips
  // it, and then a commit that fails has changed nothing.
  enum class DirectorySync { kAfterRename, kNone };

  // What a replacement of a fixed path may find at the name: anything but a
  // directory (a link is replaced itself, its target left alone), or only a
  // regular file or nothing, anything else refused as kRegularOnly refuses it
  // (ELOOP for a link, EISDIR for a directory, EINVAL for the rest).
  enum class Existing { kAnyFile, kRegularOnly };

  // For a fixed path of the unit; the new version's name is this process's
  // own (the leaf, the pid and a count), never a link or another's file. New
  // versions of the same file that killed writers left are removed first.
  // With `wipe` (the file is a secret), every new version it removes, its own
  // after a failure and those of killed writers, is wiped before it goes, and
  // commit() zeroes the old version it renames over once the rename is on storage.
  Replacement(const char *absolute, mode_t mode, Existing existing = Existing::kAnyFile,
              Wipe wipe = nullptr) noexcept;
  // For `leaf` in the open directory `dir`, written as `temp`: a name only a
  // caller holding a lock writes, so a file left there by a writer that was
  // stopped is removed first.
  Replacement(int dir, const char *leaf, const char *temp, mode_t mode,
              DirectorySync sync = DirectorySync::kAfterRename) noexcept;
  ~Replacement();
  Replacement(const Replacement &) = delete;
  Replacement &operator=(const Replacement &) = delete;

  // Whether the new version could be created.
  explicit operator bool() const noexcept { return static_cast<bool>(file_); }
  int fd() const noexcept { return file_.get(); }
  // Gives the new version the permissions of the regular file it replaces, when
  // one is there; false when they cannot be read or given.
  bool keep_mode() noexcept;
  // Forces the new version to storage, renames it over the old one and forces
  // the directory, with the new name, to storage. False when any step fails:
  // before the rename the new version is then removed; after it, the new
  // version is in place but not known to survive a power cut.
  bool commit() noexcept;
  // After a failure: whether it was the rename or what followed it (the file's
  // own name is then the one to report), not the new version's creation,
  // writing or forcing to storage.
  bool failed_at_rename() const noexcept { return failed_at_rename_; }

 private:
  // A name copied whole, or false with errno set.
  static bool copy_name(char (&to)[NAME_MAX + 1], const char *name) noexcept;
  void discard() noexcept;

  UniqueFd own_dir_;
  int dir_ = -1;
  char leaf_[NAME_MAX + 1] = {};
  char temp_[NAME_MAX + 1] = {};
  UniqueFd file_;
  DirectorySync sync_ = DirectorySync::kAfterRename;
  Wipe wipe_ = nullptr;
  bool failed_at_rename_ = false;
};

}  // namespace fips
