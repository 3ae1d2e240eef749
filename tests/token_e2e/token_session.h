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

struct SessionOptions {
  UsbId id{0x12d8, 0x0001};
  bool stuck = false;      // every byte the same, which the repetition count test rejects
  std::uint64_t seed = 1;  // of the token's byte stream, not 0
};

// The token's byte stream: the same bytes for the same seed, with no run of
// equal bytes to speak of; or one value throughout when stuck.
std::function<std::uint8_t()> token_bytes(const SessionOptions &options);

// Attaches one token that fills every bulk read with token_bytes, runs
// `command` (argv style, null-terminated) and waits for it. Ctrl-C is the
// command's to handle. Returns the command's exit status, 128 plus the
// signal that ended it, or 127 when it could not be started.
int run_with_token(const SessionOptions &options, char *const *command);

}  // namespace token_e2e
