// SPDX-License-Identifier: Apache-2.0
// Self-test commands: the firmware and upgrade-image checks, the RSA key-pair
// test and the DH public value check, and the simulator's image signing.

#include <cerrno>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>

#include "fips/fips.h"
#include "frame/tool.h"
#include "frame/unit_state.h"
#include "input/openssl_input.h"
#include "output/library_output.h"
#include "sim/sim.h"
#include "util/fixed_paths.h"
#include "util/openssl_ptr.h"

namespace fipsctl {
namespace {

using fips::kSignatureRecord;

// What each verdict of check_image_trailer means to the operator. An accepted
// image says which of the two cases it was: signed, or without any trailer while
// the mode is off.
const char *image_verdict(int code, bool has_trailer) {
  // Code 0 is the one case that looks at has_trailer; the others have a fixed text. check_image
  // decides separately that 0 and -816 succeed, so a new accepting code has to be added in both
  // places.
  switch (code) {
    case 0:
      return has_trailer ? "image accepted: signed by the firmware key"
                         : "image accepted without a signature trailer (FIPS-CC mode off)";
    case -814:
      return "image rejected: no valid signature trailer";
    case -815:
      return "image check failed: the image or its trailer cannot be read";
    case -816:
      return "image accepted with a trailer of the older format (not in FIPS-CC mode)";
    case -823:
      return "image rejected: its trailer format is not accepted";
    case -28:
      return "image rejected in FIPS-CC mode";
    default:
      return "image check gave an unexpected answer";
  }
}

// A file's content as it stands: absent, unreadable, or its bytes.
struct Snapshot {
  // The two flags give three states: not present but readable for an absent file, which is the
  // default; present but not readable for one that could not be read; both set for one whose bytes
  // were read.
  bool present = false;
  bool readable = true;
  std::string bytes;
  bool operator==(const Snapshot &) const = default;
};

Snapshot snapshot(const char *file) {
  Snapshot shot;
  if (sim::read_unit_file(file, shot.bytes)) {
    shot.present = true;
    return shot;
  }
  // errno must still be the one left by the failed read, so nothing may be called in between.
  // ENOENT gives absent; another error, such as EACCES, gives present but unreadable.
  shot.readable = errno == ENOENT;
  shot.present = !shot.readable;
  return shot;
}

// What the check did to the signature record, seen from the record itself.
std::string record_change(const Snapshot &before, const Snapshot &after, const Snapshot *trailer) {
  const std::string record = std::string("the signature record ") + kSignatureRecord;
  // The unreadable and absent cases leave first, so the comparisons below work on a record that
  // exists and whose bytes were read.
  if (!after.readable) return record + " cannot be read";
  if (!after.present) return before.present ? record + " was removed" : "no signature record is kept";
  // The trailer is null when the image had none, so a scratch file that exists anyway is not
  // credited to this image.
  bool holds_trailer = trailer != nullptr && trailer->present && trailer->bytes == after.bytes;
  // Equality covers both flags as well as the bytes, so a record that was absent before and exists
  // now counts as changed. If it equals the trailer in both snapshots, the text is "already held
  // its trailer"; if it became equal during the check, "its trailer is now".
  if (before == after) return record + (holds_trailer ? " already held its trailer" : " is unchanged");
  return holds_trailer ? "its trailer is now " + record : record + " was changed";
}

int check_image(const std::string &path) {
  std::optional<sim::UnitName> image = regular_file(path, "check");
  if (!image) return kFailure;
  const bool has_trailer = sim::has_image_trailer(path);
  // Taken before check_image_trailer, which can replace or remove the record; afterwards there
  // would be nothing to compare with.
  const Snapshot before = snapshot(kSignatureRecord);
  const int code = check_image_trailer(image->c_str());
  const Snapshot after = snapshot(kSignatureRecord);
  const Snapshot trailer = snapshot(fips::kTrailerScratch);
  // With code 0, a trailer on the image and a record that changed to equal it, the line reads
  // "image accepted: signed by the firmware key; its trailer is now the signature record ... (0)".
  std::string line = std::string(image_verdict(code, has_trailer)) + "; " +
                     record_change(before, after, has_trailer ? &trailer : nullptr) + " (" +
                     std::to_string(code) + ")";
  // The same line is reported either way and just the outcome differs. -816 passes although it is
  // not zero, because the older format was accepted.
  if (code != 0 && code != -816) return fail(line);
  return succeed(line);
}

}  // namespace

void add_single_test_commands(Tool &tool) {
  // The option parser writes into this int after this function has returned. The callback's copy
  // of the shared pointer keeps it alive until then; the other commands below hold their options
  // the same way.
  auto option = std::make_shared<int>(0);
  CLI::App *firmware =
      tool.command("check-firmware", "Verify the unit's installed images against their signatures", [option] {
        if (fips_check_firmware(*option) != 1)
          return fail("firmware check failed: " + failed_image_check().error);
        print("firmware check passed\n");
        // A lambda without a stated return type needs one type from all its returns, so the
        // constant is cast to the int that fail gives.
        return static_cast<int>(kSuccess);
      });
  firmware->add_option("--option", *option, "Passed on to the image library")->capture_default_str();

  auto image = std::make_shared<std::string>();
  CLI::App *check = tool.command("check-image", "Judge an upgrade image on the unit by its signature trailer",
                                 [image] { return check_image(*image); });
  check->add_option("file", *image, "Image on the unit, such as /data/upgrade.out")->required();

  struct SignOptions {
    std::string image;
    int version = 2;
  };
  auto sign = std::make_shared<SignOptions>();
  CLI::App *signer = tool.command(
      "sign-image",
      "Simulator only: sign the unit's installed images, or append a signature trailer to an upgrade image",
      [sign] {
        std::string error;
        // An empty name means no file was given. The installed images are then signed and the
        // trailer version is not used.
        if (sign->image.empty()) {
          if (!sim::sign_installed_images(error)) return fail(error);
          return succeed(std::string("signed ") + fips::kRootImage + " and " + fips::kKernelImage);
        }
        if (!sim::sign_upgrade_image(sign->image, sign->version, error)) return fail(error);
        return succeed("appended a version " + std::to_string(sign->version) + " trailer to " + sign->image);
      });
  signer->add_option("file", sign->image,
                     "Upgrade image on the unit; without it the installed images are signed");
  // The parser refuses 0 and negative versions here. Versions above 2 pass this check and are left
  // to sign_upgrade_image to judge.
  signer->add_option("--trailer-version", sign->version, "2 signed; 1 the older unsigned format")
      ->capture_default_str()
      ->check(CLI::Range(1, std::numeric_limits<int>::max()));

  auto key_file = std::make_shared<std::string>();
  CLI::App *rsa =
      tool.command("rsa-test", "Run the RSA key-pair consistency test on a private key", [key_file] {
        fips::UniquePtr<RSA> key = read_rsa_private_key(*key_file);
        if (!key) return static_cast<int>(kFailure);
        // Declared outside the block so that it outlives the redirection, which has to end before
        // the verdict is reported below. It starts as a failure, since 1 is the passing value.
        int result = 0;
        {
          // The library says which step failed; on standard error, apart from the verdict.
          LibraryOutputAside aside;
          result = fips_rsa_consistency_test(key.get());
        }
        if (result != 1) return fail("RSA key-pair test failed");
        // A result of 1 does not tell a test that passed from one skipped because FIPS mode is
        // off, so the mode is read to word the verdict. If it cannot be read, the command fails
        // even though the test gave 1.
        std::optional<sim::Flags> flags = sim::read_flags();
        if (!flags) return fail(sim::platform_failure());
        return succeed(std::string("RSA key-pair test passed") +
                       (flags->fips_mode != 0 ? "" : " (FIPS mode off: not run)"));
      });
  rsa->add_option("key", *key_file, "PEM file on the unit with the RSA key pair")->required();

  struct DhOptions {
    std::string params;
    std::string y;
  };
  auto dh = std::make_shared<DhOptions>();
  CLI::App *dh_check = tool.command("dh-check", "Check a Diffie-Hellman public value against a group", [dh] {
    // The group is read before Y is parsed, so with both wrong the group's failure ends the
    // command. A malformed Y exits with kUsage, which sets a typing mistake apart from a value
    // that was checked and rejected.
    fips::UniquePtr<DH> group = read_dh_params(dh->params);
    if (!group) return static_cast<int>(kFailure);
    fips::UniquePtr<BIGNUM> y = parse_number(dh->y);
    if (!y) {
      return fail("Y must be a decimal number or hexadecimal after 0x", kUsage);
    }
    if (fips_check_dh_public_key(group.get(), y.get()) != 1) return fail("DH public value rejected");
    print("DH public value accepted\n");
    return static_cast<int>(kSuccess);
  });
  dh_check->add_option("params", dh->params, "PEM file on the unit with DH parameters")->required();
  dh_check->add_option("y", dh->y, "The public value, decimal or 0x-hexadecimal")->required();
}

}  // namespace fipsctl
