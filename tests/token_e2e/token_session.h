/* SPDX-License-Identifier: Apache-2.0 */
// A command run in a child process while this process emulates one entropy
// token for it, so that the command reads the token through the real libusb
// 0.1. The child gets umockdev's preload library and the testbed through its
// environment; a static or set-uid command would not, and would see the
// machine's own busses.
#pragma once

#include <cstdint>
#include <functional>

#include "tests/token_e2e/emulated_token.h"

namespace token_e2e {

// What the token's bytes look like, so that an assessment can be tried on a
// source whose entropy is known.
enum class Source {
  kRandom,  // uniform, no run of equal bytes to speak of: 8 bits per byte
  kStuck,   // one value throughout, which the repetition count test rejects
  kBiased,  // 0 with probability `bias`, else uniform over 1 to 255
  kWalk,    // a random walk: each byte one more or one less than the one before
};

struct SessionOptions {
  UsbId id{0x12d8, 0x0001};
  Source source = Source::kRandom;
  double bias = 0.5;       // of kBiased, from 0 to 1
  std::uint64_t seed = 1;  // of the token's byte stream, not 0
  long fail_after = -1;    // bulk reads served before every further one fails; -1: none fails
};

// The token's byte stream for the options' source: the same bytes for the same seed.
std::function<std::uint8_t()> token_bytes(const SessionOptions &options);

// Attaches one token that fills every bulk read with token_bytes, runs
// `command` (argv style, null-terminated) and waits for it. Ctrl-C is the
// command's to handle. Returns the command's exit status, 128 plus the
// signal that ended it, or 127 when it could not be started.
int run_with_token(const SessionOptions &options, char *const *command);

}  // namespace token_e2e
