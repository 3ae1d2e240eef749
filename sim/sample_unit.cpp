// SPDX-License-Identifier: Apache-2.0
// A sample unit for the operator tool and the demo.
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "platform/host.h"
#include "sim/sim.h"
#include "util/fixed_paths.h"
#include "util/handles.h"
#include "util/io.h"

namespace sim {
namespace {

namespace fs = std::filesystem;

// Random letters of `alphabet`; a random source that fails is an error, never
// retried without end.
std::string random_text(std::size_t size, const char *alphabet) {
  std::vector<unsigned char> bytes(size);
  for (std::size_t got = 0; got < size;) {
    ssize_t n = ::getrandom(bytes.data() + got, size - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      throw std::system_error(errno, std::generic_category(), "cannot draw random bytes (getrandom)");
    if (n == 0) throw std::runtime_error("cannot draw random bytes (getrandom gave none)");
    got += static_cast<std::size_t>(n);
  }
  const std::size_t letters = std::char_traits<char>::length(alphabet);
  std::string text(size, ' ');
  for (std::size_t i = 0; i < size; ++i) text[i] = alphabet[bytes[i] % letters];
  return text;
}

const char *const kSampleConfig =
    "config system global\n"
    "    set hostname \"fips-sim\"\n"
    "    set dh-params 1024\n"
    "end\n"
    "config system admin\n"
    "    edit \"admin\"\n"
    "        set accprofile \"super_admin\"\n"
    "        set password ENC %PASSWORD%\n"
    "    next\n"
    "end\n"
    "config system interface\n"
    "    edit \"port1\"\n"
    "        set status up\n"
    "    next\n"
    "    edit \"port2\"\n"
    "        set status up\n"
    "    next\n"
    "    edit \"port3\"\n"
    "        set status down\n"
    "    next\n"
    "    edit \"port4\"\n"
    "        set status up\n"
    "    next\n"
    "end\n";

std::error_code last_error() { return {errno, std::generic_category()}; }

// Every file of a new unit is new: O_EXCL with O_NOFOLLOW never writes through
// something that was there before. `path` is the unit's ("/dev/console" and
// "dev/console" alike).
void write_text(int unit, const char *path, const std::string &text, mode_t mode) {
  const char *relative = fips::below_root(path);
  fips::UniqueFd fd = fips::open_file(
      relative, {.flags = O_WRONLY | O_CREAT | O_EXCL, .mode = mode, .options = fips::kNoLinks, .at = unit});
  if (!fd || !fips::write_all(fd.get(), text.data(), text.size()) || ::fchmod(fd.get(), mode) != 0 ||
      fd.close() != 0)
    throw fs::filesystem_error("cannot write", relative, last_error());
}

void make_dir(int unit, const char *relative, mode_t mode) {
  if (::mkdirat(unit, relative, mode) != 0)
    throw fs::filesystem_error("cannot create", relative, last_error());
}

// The first directory that creating `dir` makes: what a failed init takes away again.
fs::path first_missing(const fs::path &dir) {
  fs::path top = fs::absolute(dir).lexically_normal();
  while (top.has_parent_path() && top.parent_path() != top && !fs::exists(top.parent_path()))
    top = top.parent_path();
  return top;
}

// What the directory holds: nothing, the mark alone, or more.
enum class Contents { kNothing, kMarkOnly, kMore };

Contents contents(const fs::path &dir) {
  Contents found = Contents::kNothing;
  for (const fs::directory_entry &entry : fs::directory_iterator(dir)) {
    if (entry.path().filename() != kUnfinishedMark || !entry.is_regular_file() || entry.is_symlink())
      return Contents::kMore;
    found = Contents::kMarkOnly;
  }
  return found;
}

bool holds_mark(const fs::path &dir) {
  std::error_code ignored;
  return fs::is_regular_file(fs::symlink_status(dir / kUnfinishedMark, ignored));
}

// Fills the marked directory `at` with a unit; the mark is left for the caller.
void fill_unit(int at) {
  // The unit's /tmp, where upgrade trailers are split off, is its owner's alone.
  for (const char *entry : kUnitEntries) make_dir(at, entry, std::strcmp(entry, "tmp") == 0 ? 0700 : 0755);
  for (const char *sub : {"data/etc", "data/config", "data/config/vpn"}) make_dir(at, sub, 0755);
  constexpr mode_t kPrivate = 0600;
  constexpr mode_t kShared = 0644;

  std::string config = kSampleConfig;
  config.replace(config.find("%PASSWORD%"), 10,
                 "SH2" + random_text(60, "0123456789abcdefghijklmnopqrstuvwxyz"));
  write_text(at, kConfigFile, config, kPrivate);
  write_text(
      at, kKeyPhraseFile,
      random_text(FIPS_KEY_PHRASE_SIZE, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"),
      kPrivate);
  write_text(at, kSerialFile, "FGSIM" + random_text(11, "0123456789") + "\n", kShared);
  write_text(at, kFlagsFile,
             "fips_mode=0\nfips_cc=0\nentropy_token=" + std::to_string(FIPS_ENTROPY_TOKEN_NOT_STORED) + "\n",
             kShared);
  write_text(at, fips::kConsole, "", kShared);
  write_text(at, fips::kUrandomDevice, "", kShared);
  write_text(at, "data/config/system.conf", "hostname fips-sim\n", kShared);
  write_text(at, "data/config/vpn/tunnels.conf", "tunnel branch-office remote 192.0.2.10\n", kShared);
  // Installed images, signed as a release would be, so a fresh unit passes its firmware check.
  const char *const kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  write_text(at, fips::kRootImage, "simulated root file system\n" + random_text(4096, kLetters), kShared);
  write_text(at, fips::kKernelImage, "simulated kernel image\n" + random_text(4096, kLetters), kShared);
}

// Forces everything under the open directory `dir` to storage, each file and
// directory after what it holds, so that the unit is whole on storage before the
// mark that says otherwise goes. Only this init wrote there: nothing is followed.
void sync_tree(int dir, const char *shown) {
  fips::UniqueFd self = fips::open_file(".", {.flags = O_RDONLY | O_DIRECTORY, .at = dir});
  if (!self) throw fs::filesystem_error("cannot open", shown, last_error());
  fips::UniqueFd listing = fips::open_file(".", {.flags = O_RDONLY | O_DIRECTORY, .at = dir});
  fips::Dir entries(listing ? ::fdopendir(listing.get()) : nullptr);
  if (!entries) throw fs::filesystem_error("cannot read", shown, last_error());
  static_cast<void>(listing.release());
  while (const dirent *entry = ::readdir(entries.get())) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
      throw fs::filesystem_error("cannot examine", name, last_error());
    if (S_ISDIR(st.st_mode)) {
      fips::UniqueFd sub = fips::open_file(
          name.c_str(), {.flags = O_RDONLY | O_DIRECTORY, .options = fips::kNoLinks, .at = dir});
      if (!sub) throw fs::filesystem_error("cannot open", name, last_error());
      sync_tree(sub.get(), name.c_str());
    } else if (S_ISREG(st.st_mode)) {
      fips::UniqueFd file =
          fips::open_file(name.c_str(), {.flags = O_RDONLY, .options = fips::kNoLinks, .at = dir});
      if (!file || ::fsync(file.get()) != 0) throw fs::filesystem_error("cannot sync", name, last_error());
    }
  }
  if (::fsync(self.get()) != 0) throw fs::filesystem_error("cannot sync", shown, last_error());
}

}  // namespace

bool holds_unfinished_mark(int dir) {
  struct stat st {};
  return ::fstatat(dir, kUnfinishedMark, &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

bool mark_unfinished(int dir) {
  static constexpr char kText[] = "a unit is being made here: until this file is gone it is unfinished\n";
  fips::OpenHow how{.flags = O_WRONLY | O_CREAT | O_EXCL,
                    .mode = 0644,
                    .options = fips::kRegularOnly | fips::kNoLinks,
                    .at = dir};
  fips::UniqueFd fd = fips::open_file(kUnfinishedMark, how);
  if (fd) {
    if (fips::write_all(fd.get(), kText, sizeof kText - 1) && fd.close() == 0) return true;
    // A mark that could not be written whole is not left to stand for one.
    const int error = errno;
    ::unlinkat(dir, kUnfinishedMark, 0);
    errno = error;
    return false;
  }
  // One left by a making that was stopped is the same mark, if it is a file.
  if (errno != EEXIST) return false;
  how.flags &= ~O_EXCL;
  fd = fips::open_file(kUnfinishedMark, how);
  return static_cast<bool>(fd);
}

bool init_unit(const std::string &dir, std::string &error) {
  fs::path made;  // what this init created, taken away again when it fails
  bool emptied = false;
  try {
    fs::path unit(dir);
    if (dir.empty() || fips::is_machine_root(unit.c_str())) {
      error = "the machine's root directory cannot be a simulated unit";
      return false;
    }
    if (fs::exists(unit / kStateDir)) {
      error = dir + " already holds a simulated unit";
      return false;
    }
    // A directory already in use (the host's root, a home) would have its tmp narrowed
    // and its dev/console and dev/urandom overwritten. One that holds only the mark is
    // the empty directory of a recreation.
    if (fs::exists(unit)) {
      const Contents held = fs::is_directory(unit) ? contents(unit) : Contents::kMore;
      if (held == Contents::kMore) {
        error = holds_mark(unit)
                    ? dir + " holds an unfinished unit, whose making was stopped (init --force makes it anew)"
                    : dir + " is in use: a unit is made in a new or empty directory";
        return false;
      }
      emptied = true;
    } else {
      made = first_missing(unit);
      fs::create_directories(unit);
    }
    fips::UniqueFd at = fips::open_file(unit.c_str(), {.flags = O_PATH | O_DIRECTORY});
    if (!at) throw fs::filesystem_error("cannot open", unit, last_error());
    // Whatever stops the making from here on, the directory says it is unfinished.
    if (!mark_unfinished(at.get())) throw fs::filesystem_error("cannot write", kUnfinishedMark, last_error());
    fill_unit(at.get());
    if (!choose_unit(dir, true, error)) throw std::runtime_error(error);
    if (can_sign_images() && !sign_installed_images(error)) throw std::runtime_error(error);
    // A power cut after the mark is gone must find the unit whole, not empty files.
    fips::UniqueFd top = fips::open_file(unit.c_str(), {.flags = O_RDONLY | O_DIRECTORY});
    if (!top) throw fs::filesystem_error("cannot open", unit, last_error());
    sync_tree(top.get(), dir.c_str());
    if (::unlinkat(at.get(), kUnfinishedMark, 0) != 0)
      throw fs::filesystem_error("cannot remove", kUnfinishedMark, last_error());
    // The unit counts as made once the mark's removal is on storage too.
    if (::fsync(top.get()) != 0) throw fs::filesystem_error("cannot sync", unit, last_error());
    return true;
  } catch (const std::exception &e) {
    error = std::string("cannot create the unit in ") + dir + ": " + e.what();
  }
  // A failed init leaves nothing behind: the directories it made, or what it put in the empty one.
  std::error_code ignored;
  if (!made.empty()) fs::remove_all(made, ignored);
  if (emptied) {
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(dir, ignored), end; !ignored && it != end; it.increment(ignored))
      entries.push_back(it->path());
    for (const fs::path &entry : entries) fs::remove_all(entry, ignored);
  }
  return false;
}

}  // namespace sim
