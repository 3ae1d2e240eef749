/* SPDX-License-Identifier: Apache-2.0 */
// The unit's fixed paths, each named once: the library opens them as fixed
// paths (kFixedPath) under the platform's root, and fipsctl and the simulator
// look at a simulated unit's copies of them by the same names.
#pragma once

namespace fips {

// The mode's files.
inline constexpr const char *kSeedFile = "/data/etc/fips_sys";
inline constexpr const char *kEntropyTokenFile = "/data/etc/entropy_token.dat";
inline constexpr const char *kScriptFile = "/data/etc/system.fips.cfg";
// The configuration tree and its seal.
inline constexpr const char *kConfigTree = "/data/config";
inline constexpr const char *kConfigSealFile = "/data/etc/fips_vpn_cfg_hashs.dat";
// The saved state of the random generator.
inline constexpr const char *kPrngStateFile = "/data/etc/prng_state";
// The installed images and their signature files, the root file system first.
inline constexpr const char *kRootImage = "/data/rootfs.gz";
inline constexpr const char *kRootImageSignature = "/data/rootfs.gz.chk";
inline constexpr const char *kKernelImage = "/data/vmlinuz";
inline constexpr const char *kKernelImageSignature = "/data/vmlinuz.chk";
// An upgrade's trailer, split off into a scratch file, and the unit's record of it.
inline constexpr const char *kTrailerScratch = "/tmp/trailer.dat";
inline constexpr const char *kSignatureRecord = "/data/etc/cc_sig.dat";
// The keys the error mode removes: each entry of the directory whose name holds the text.
inline constexpr const char *kSshDir = "/data/etc/ssh";
inline constexpr const char *kSshAuthorizedKeys = "authorized_keys";
// Devices.
inline constexpr const char *kConsole = "/dev/console";
inline constexpr const char *kUrandomDevice = "/dev/urandom";
inline constexpr const char *kRandomDevice = "/dev/random";

// A fixed path as it is below the root, for calls relative to the root's
// directory: "/data/config" is "data/config".
constexpr const char *below_root(const char *absolute) noexcept {
  return absolute[0] == '/' ? absolute + 1 : absolute;
}

}  // namespace fips
