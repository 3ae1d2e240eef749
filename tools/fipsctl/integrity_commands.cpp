// Commands for the configuration seal and the file utilities. Paths are on the simulated unit.
#include <openssl/crypto.h>

#include <iostream>
#include <memory>
#include <optional>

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
  return succeed("sealed /data/config in /data/etc/fips_vpn_cfg_hashs.dat");
}

int check_config(bool force_fail) {
  // Flags that cannot be read are no "off": the check would pass a tampered tree.
  std::optional<sim::Flags> flags = sim::read_flags();
  if (!flags) return fail(sim::platform_failure());
  if (flags->fips_cc == 0) return succeed("FIPS-CC mode is off: the configuration is not checked");
  switch (fips_check_vpn_cfg(force_fail ? 1 : 0)) {
    case 1:
      return succeed("/data/config matches its seal");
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
    std::optional<sim::UnitName> name = regular_file(*file, "read");
    if (!name) return static_cast<int>(kFailure);
    if (get_file_md5(name->c_str(), digest) != 0) return fail("cannot read " + *file);
    return succeed(std::string(digest) + "  " + *file);
  });
  md5->add_option("file", *file, "File on the unit, such as /data/config/system.conf")->required();

  auto source = std::make_shared<std::string>();
  auto destination = std::make_shared<std::string>();
  CLI::App *copy =
      tool.command("copy", "Copy a file of the unit and force the copy to storage", [source, destination] {
        // Both sides are checked first: a FIFO on either would hang the copy, and a link
        // as the destination is followed inside the unit here, never by the library.
        std::optional<sim::UnitName> from = regular_file(*source, "copy");
        if (!from) return static_cast<int>(kFailure);
        std::optional<sim::UnitName> to = target_file(*destination, "copy to");
        if (!to) return static_cast<int>(kFailure);
        if (fips_copyfile(from->c_str(), to->c_str()) != 0)
          return fail("cannot copy " + *source + " to " + *destination);
        return succeed("copied " + *source + " to " + *destination);
      });
  copy->add_option("source", *source, "File on the unit")->required();
  copy->add_option("destination", *destination, "File on the unit")->required();
}

}  // namespace fipsctl
