// Zeroization commands. Paths are on the simulated unit.
#include <iostream>
#include <memory>

#include "fips/fips.h"
#include "tools/fipsctl/tool.h"

namespace fipsctl {

void add_zeroization_commands(Tool &tool) {
  // Shared with the action because CLI11 fills the string during parsing, after this function has
  // returned.
  auto file = std::make_shared<std::string>();
  CLI::App *zero = tool.command("zero", "Overwrite a file of the unit with zeros", [file] {
    // on_unit turns the argument into a path below the unit's directory, while the messages repeat
    // it as the user typed it.
    if (fips_zero_file(on_unit(*file).c_str()) != 0) return fail("cannot zero " + *file);
    std::cout << "zeroed " << *file << "\n";
    // The cast is needed because a lambda's return statements must all deduce one type: fail gives
    // an int, kSuccess alone an ExitStatus.
    return static_cast<int>(kSuccess);
  });
  zero->add_option("file", *file, "File on the unit, such as /data/etc/fips_sys")->required();

  auto dir = std::make_shared<std::string>();
  CLI::App *zero_dir =
      tool.command("zero-dir", "Overwrite every file of a directory tree of the unit with zeros", [dir] {
        if (fips_zero_dir(on_unit(*dir).c_str()) != 0) return fail("cannot open the directory " + *dir);
        std::cout << "zeroed the files under " << *dir << "\n";
        return static_cast<int>(kSuccess);
      });
  zero_dir->add_option("dir", *dir, "Directory on the unit, such as /data/config")->required();

  tool.command("remove-ssh-keys", "Remove the SSH authorized-keys files of the unit", [] {
    if (remove_all_ssh_key_fips() != 0) return fail("cannot open /data/etc/ssh");
    std::cout << "removed the SSH authorized-keys files\n";
    return static_cast<int>(kSuccess);
  });
}

}  // namespace fipsctl
