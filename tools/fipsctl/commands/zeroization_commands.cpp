// SPDX-License-Identifier: Apache-2.0
// Zeroization commands. Paths are on the simulated unit.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include "fips/fips.h"
#include "frame/tool.h"
#include "util/fixed_paths.h"
#include "util/handles.h"
#include "util/io.h"

namespace fipsctl {
namespace {

// Overwrites files of the simulated unit with zeros, one at a time or by directory tree, and
// removes its SSH authorized-keys files. The operator's path is first resolved to a name on the
// unit, and one that cannot be resolved ends the command before the library is called. A single
// file is also checked for its type, so a directory or a device is refused here. The library does
// the overwriting, and any result but 0 is reported as a failure.
int zero(const std::string &file) {
  // The last component is the library's to judge: a link there is skipped, not followed.
  sim::UnitName name = sim::UnitName::resolve(file, false);
  struct stat st {};
  if (!name) return fail("cannot zero " + file + ": " + sim::reason(name.error()));
  if (!name.status(st)) return fail("cannot zero " + file + ": " + sim::reason(errno));
  // A link still goes through the library call, but success is worded as "skipped", so the
  // operator does not take the link's target for zeroed.
  if (S_ISLNK(st.st_mode)) {
    if (fips_zero_file(name.c_str()) != 0) return fail("cannot zero " + file);
    return succeed("skipped " + file + ": a symbolic link");
  }
  // Opened without blocking, a FIFO would still take the zeros of nothing as done.
  if (!S_ISREG(st.st_mode))
    return fail("cannot zero " + file + ": " + (S_ISDIR(st.st_mode) ? "a directory" : "not a regular file"));
  if (fips_zero_file(name.c_str()) != 0)
    return fail("zeroing " + file + " failed: not every byte of it was overwritten");
  return succeed("zeroed " + file);
}

// A failure may come part way through the tree, so files already overwritten stay overwritten.
int zero_dir(const std::string &dir) {
  sim::UnitName name = sim::UnitName::directory(dir);
  if (!name) return fail("cannot open the directory " + dir + ": " + sim::reason(name.error()));
  if (fips_zero_dir(name.c_str()) != 0)
    return fail("zeroing the files under " + dir + " failed: not every file was overwritten");
  return succeed("zeroed the files under " + dir);
}

// The authorized-keys files still in the open directory `dir`, as the unit's
// paths joined by ", "; none when the listing cannot be read.
std::optional<std::string> keys_left(int dir) {
  fips::Dir listing = fips::adopt_dir(fips::open_file(".", {.flags = O_RDONLY | O_DIRECTORY, .at = dir}));
  if (!listing) return std::nullopt;
  std::string left;
  for (;;) {
    errno = 0;
    const dirent *entry = ::readdir(listing.get());
    if (entry == nullptr) break;
    if (std::strstr(entry->d_name, fips::kSshAuthorizedKeys) != nullptr)
      left += (left.empty() ? "" : ", ") + std::string(fips::kSshDir) + "/" + entry->d_name;
  }
  if (errno != 0) return std::nullopt;
  return left;
}

// The removals are done only once the directory is on storage without them: a
// power cut must not bring a removed key back. The library skips a removal that
// fails, so what is still there is looked for.
int remove_ssh_keys() {
  const std::string failed = "cannot remove the SSH authorized-keys files: ";
  if (remove_all_ssh_key_fips() != 0) return fail(std::string("cannot open ") + fips::kSshDir);
  fips::UniqueFd dir = sim::open_in_unit(fips::kSshDir, O_RDONLY | O_DIRECTORY | O_NONBLOCK);
  // No directory: no key was there to remove.
  if (!dir && errno == ENOENT) return succeed("removed the SSH authorized-keys files");
  if (!dir) return fail(failed + "cannot open " + fips::kSshDir + ": " + sim::reason(errno));
  const std::optional<std::string> left = keys_left(dir.get());
  if (!left) return fail(failed + "cannot list " + fips::kSshDir + ": " + sim::reason(errno));
  const bool synced = ::fsync(dir.get()) == 0;
  if (!left->empty())
    return fail(failed + *left + (left->find(", ") == std::string::npos ? " is" : " are") + " still there");
  if (!synced)
    return fail(std::string("removed the SSH authorized-keys files, but cannot force ") + fips::kSshDir +
                " to storage: " + sim::reason(errno));
  return succeed("removed the SSH authorized-keys files");
}

}  // namespace

void add_zeroization_commands(Tool &tool) {
  auto file = std::make_shared<std::string>();
  Command &zero_cmd =
      tool.command("zero", "Overwrite a file of the unit with zeros", [file] { return zero(*file); });
  zero_cmd.add_option("file", *file, "File on the unit, such as /data/etc/fips_sys").required().unit_file();

  auto dir = std::make_shared<std::string>();
  Command &zero_dir_cmd =
      tool.command("zero-dir", "Overwrite every file of a directory tree of the unit with zeros",
                   [dir] { return zero_dir(*dir); });
  zero_dir_cmd.summary("Overwrite a directory tree of the unit with zeros");
  zero_dir_cmd.add_option("dir", *dir, "Directory on the unit, such as /data/config")
      .required()
      .unit_directory();

  tool.command("remove-ssh-keys", "Remove the SSH authorized-keys files of the unit", remove_ssh_keys);
}

}  // namespace fipsctl
