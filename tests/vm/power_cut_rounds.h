/* SPDX-License-Identifier: Apache-2.0 */
// What the power-cut test's guest writes in each round and how it reads it
// back: the steps, the files, their contents, and the acknowledgement of the
// last step done. Only ever used inside the guest.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "fips/mode.h"

namespace vm {

constexpr const char *kSeedFile = "/data/etc/fips_sys";
constexpr const char *kScriptFile = "/data/etc/system.fips.cfg";
constexpr const char *kTokenFile = "/data/etc/entropy_token.dat";
constexpr const char *kStateFile = "/data/etc/prng_state";
constexpr const char *kSealFile = "/data/etc/fips_vpn_cfg_hashs.dat";
constexpr const char *kTreeFile = "/data/config/tree.conf";
constexpr const char *kZeroFile = "/data/zeroed.dat";
constexpr const char *kCopySource = "/data/copy-source.dat";
constexpr const char *kCopyFile = "/data/copy.dat";
constexpr std::size_t kSeedSize = 64;
constexpr std::size_t kZeroSize = 3000;
constexpr std::size_t kCopySize = 70000;
constexpr int kReseedInterval = 3600;
// The steps of one round, in order; each is acknowledged once it has returned.
// The token setting follows enable at once: seeding with the token required would wait for it.
enum Step { kEnable, kToken, kSeal, kSeed, kReseed, kZero, kCopy, kSteps };
constexpr const char *kStepNames[kSteps] = {"enable", "token", "seal", "seed", "reseed", "zero", "copy"};

// What the last acknowledged step left: its round and step, the number of
// whole scripts in the bootstrap file, the token mode set last (1: no file),
// and the saved PRNG state in hex.
struct Ack {
  bool any = false;
  long round = -1;
  int step = kCopy;
  long scripts = 0;
  int token_mode = 1;
  std::string state;
};

// The bytes a file written in round `round` holds: never all zero, never
// the same for two rounds or two files.
std::string pattern(long round, std::size_t size, std::size_t salt);
bool read_file(const char *path, std::string &out);
// The test's own files are written whole and durable (beside, synced,
// renamed, the directory synced), so that "untouched" means one content.
void write_durable(const char *path, const std::string &bytes, mode_t mode = 0644);
std::string hex(const unsigned char *bytes, std::size_t size);
// The script one enable appends, the library's sections in order.
std::string expected_script(bool dynamic_token);

// Round r enables with the token optional in even rounds, required in odd
// ones, and then sets it not used in even rounds, optional in odd ones.
inline bool dynamic_in(long round) { return round % 2 == 0; }
inline int token_mode_in(long round) {
  return round % 2 == 0 ? FIPS_ENTROPY_TOKEN_NOT_USED : FIPS_ENTROPY_TOKEN_OPTIONAL;
}

// Checks every file after a cut against `ack`, one line each and a summary;
// a cut tail of the bootstrap script is taken back. The whole scripts in it.
long check_after_cut(const Ack &ack);

}  // namespace vm
