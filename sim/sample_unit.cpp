// A sample unit for the operator tool and the demo.
#include <sys/random.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "sim/sim.h"

namespace sim {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kKeyPhraseSize = 108;

std::string random_text(std::size_t size, const char *alphabet) {
  std::string text(size, ' ');
  std::size_t letters = std::char_traits<char>::length(alphabet);
  for (char &c : text) {
    unsigned char byte = 0;
    while (::getrandom(&byte, 1, 0) != 1) {
    }
    c = alphabet[byte % letters];
  }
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

void write_text(const fs::path &path, const std::string &text, fs::perms perms) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) throw fs::filesystem_error("cannot write", path, std::make_error_code(std::errc::io_error));
  fs::permissions(path, perms);
}

}  // namespace

bool init_unit(const std::string &dir, std::string &error) {
  try {
    fs::path unit(dir);
    if (fs::exists(unit / "sim")) {
      error = dir + " already holds a simulated unit";
      return false;
    }
    // A directory already in use (the host's root, a home) would have its tmp narrowed
    // and its dev/console and dev/urandom overwritten.
    if (fs::exists(unit) && !(fs::is_directory(unit) && fs::is_empty(unit))) {
      error = dir + " is in use: a unit is made in a new or empty directory";
      return false;
    }
    for (const char *sub : {"sim", "data/etc", "data/config/vpn", "dev", "tmp"})
      fs::create_directories(unit / sub);
    fs::permissions(unit / "tmp", fs::perms::owner_all);
    const auto rw = fs::perms::owner_read | fs::perms::owner_write;
    const auto shared = rw | fs::perms::group_read | fs::perms::others_read;

    std::string config = kSampleConfig;
    config.replace(config.find("%PASSWORD%"), 10,
                   "SH2" + random_text(60, "0123456789abcdefghijklmnopqrstuvwxyz"));
    write_text(unit / "sim/config.conf", config, rw);
    write_text(
        unit / "sim/key_phrase",
        random_text(kKeyPhraseSize, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"), rw);
    write_text(unit / "sim/serial_number", "FGSIM" + random_text(11, "0123456789") + "\n", shared);
    write_text(unit / "sim/flags", "fips_mode=0\nfips_cc=0\nentropy_token=-1\n", shared);
    write_text(unit / "dev/console", "", shared);
    write_text(unit / "dev/urandom", "", shared);
    write_text(unit / "data/config/system.conf", "hostname fips-sim\n", shared);
    write_text(unit / "data/config/vpn/tunnels.conf", "tunnel branch-office remote 192.0.2.10\n", shared);
    // Installed images, signed as a release would be, so a fresh unit passes its firmware check.
    const char *const kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    write_text(unit / "data/rootfs.gz", "simulated root file system\n" + random_text(4096, kLetters), shared);
    write_text(unit / "data/vmlinuz", "simulated kernel image\n" + random_text(4096, kLetters), shared);
    if (can_sign_images() && !sign_installed_images(dir, error)) return false;
    return true;
  } catch (const std::exception &e) {
    error = std::string("cannot create the unit in ") + dir + ": " + e.what();
    return false;
  }
}

}  // namespace sim
