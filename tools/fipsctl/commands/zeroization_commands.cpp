// SPDX-License-Identifier: Apache-2.0
// Zeroization commands. Paths are on the simulated unit.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "fips/fips.h"
#include "frame/tool.h"
#include "util/fixed_paths.h"

namespace fipsctl {
namespace {

int zero(const std::string &file) {
  // The last component is the library's to judge: a link there is skipped, not followed.
  sim::UnitName name = sim::UnitName::resolve(file, false);
  struct stat st {};
  if (!name) return fail("cannot zero " + file + ": " + sim::reason(name.error()));
  if (!name.status(st)) return fail("cannot zero " + file + ": " + sim::reason(errno));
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

int zero_dir(const std::string &dir) {
  sim::UnitName name = sim::UnitName::directory(dir);
  if (!name) return fail("cannot open the directory " + dir + ": " + sim::reason(name.error()));
  if (fips_zero_dir(name.c_str()) != 0)
    return fail("zeroing the files under " + dir + " failed: not every file was overwritten");
  return succeed("zeroed the files under " + dir);
}

// The removals are done only once the directory is on storage without them: a
// power cut must not bring a removed key back.
int remove_ssh_keys() {
  if (remove_all_ssh_key_fips() != 0) return fail(std::string("cannot open ") + fips::kSshDir);
  fips::UniqueFd dir = sim::open_in_unit(fips::kSshDir, O_RDONLY | O_DIRECTORY | O_NONBLOCK);
  // No directory: no key was there to remove.
  if (!dir && errno == ENOENT) return succeed("removed the SSH authorized-keys files");
  if (!dir || ::fsync(dir.get()) != 0)
    return fail(std::string("removed the SSH authorized-keys files, but cannot force ") + fips::kSshDir +
                " to storage: " + sim::reason(errno));
  return succeed("removed the SSH authorized-keys files");
}

}  // namespace

void add_zeroization_commands(Tool &tool) {
  auto file = std::make_shared<std::string>();
  CLI::App *zero_cmd =
      tool.command("zero", "Overwrite a file of the unit with zeros", [file] { return zero(*file); });
  zero_cmd->add_option("file", *file, "File on the unit, such as /data/etc/fips_sys")->required();

  auto dir = std::make_shared<std::string>();
  CLI::App *zero_dir_cmd =
      tool.command("zero-dir", "Overwrite every file of a directory tree of the unit with zeros",
                   [dir] { return zero_dir(*dir); });
  zero_dir_cmd->add_option("dir", *dir, "Directory on the unit, such as /data/config")->required();

  tool.command("remove-ssh-keys", "Remove the SSH authorized-keys files of the unit", remove_ssh_keys);
}

}  // namespace fipsctl
