// Commands for the configuration seal and the file utilities. Paths are on the simulated unit.
#include <openssl/crypto.h>

#include <iostream>
#include <memory>

#include "fips/fips.h"
#include "sim/sim.h"
#include "tools/fipsctl/tool.h"

namespace fipsctl {
namespace {

// The seal fails alike for a bad tree and a missing key phrase; tell the operator which.
std::string why_no_digest() {
  unsigned char key[16];
  bool have_key = fips_get_key(key, sizeof key) != nullptr;
  OPENSSL_cleanse(key, sizeof key);
  return have_key ? "an entry of /data/config cannot be read or leaves the tree"
                  : "the unit's key phrase cannot be read";
}

int seal_config() {
  if (fips_hash_vpn_cfg(0) != 0) return fail("cannot seal /data/config: " + why_no_digest());
  std::cout << "sealed /data/config in /data/etc/fips_vpn_cfg_hashs.dat\n";
  return kSuccess;
}

int check_config(bool force_fail) {
  if (sim::read_flags().fips_cc == 0) {
    std::cout << "FIPS-CC mode is off: the configuration is not checked\n";
    return kSuccess;
  }
  switch (fips_check_vpn_cfg(force_fail ? 1 : 0)) {
    case 1:
      std::cout << "/data/config matches its seal\n";
      return kSuccess;
    case 0:
      return fail(force_fail ? "check failed (forced)" : "/data/config does not match its seal");
    default:
      return fail("cannot check /data/config: " + why_no_digest() + ", or the seal is missing or short");
  }
}

}  // namespace

void add_integrity_commands(Tool &tool) {
  tool.command("seal-config", "Seal the unit's /data/config with its keyed digest", seal_config);

  auto force = std::make_shared<bool>(false);
  CLI::App *check = tool.command("check-config", "Check the unit's /data/config against its seal",
                                 [force] { return check_config(*force); });
  check->add_flag("--force-fail", *force, "Report a failure whatever the digest (a self-test of the caller)");

  auto file = std::make_shared<std::string>();
  CLI::App *md5 = tool.command("md5", "Print the MD5 digest of a file of the unit", [file] {
    char digest[33];
    if (get_file_md5(on_unit(*file).c_str(), digest) != 0) return fail("cannot read " + *file);
    std::cout << digest << "  " << *file << "\n";
    return static_cast<int>(kSuccess);
  });
  md5->add_option("file", *file, "File on the unit, such as /data/config/system.conf")->required();

  auto source = std::make_shared<std::string>();
  auto destination = std::make_shared<std::string>();
  CLI::App *copy =
      tool.command("copy", "Copy a file of the unit and force the copy to storage", [source, destination] {
        if (fips_copyfile(on_unit(*source).c_str(), on_unit(*destination).c_str()) != 0)
          return fail("cannot copy " + *source + " to " + *destination);
        std::cout << "copied " << *source << " to " << *destination << "\n";
        return static_cast<int>(kSuccess);
      });
  copy->add_option("source", *source, "File on the unit")->required();
  copy->add_option("destination", *destination, "File on the unit")->required();
}

}  // namespace fipsctl
