// Runs a command with an emulated entropy token attached, e.g.
//   emulated-token-run -- fipsctl --root DIR read-entropy 64 --hex
// The command sees the token through the real libusb 0.1; this process
// answers the token's transfers.
//   --pair VVVV:PPPP  the token's identifiers (default 12d8:0001)
//   --stuck           every byte the same, which the repetition count test rejects
//   --seed N          the seed of the token's byte stream (default 1)
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/token_e2e/token_session.h"

namespace {

constexpr const char *kUsage =
    "usage: emulated-token-run [--pair VVVV:PPPP] [--stuck] [--seed N] -- COMMAND [ARG...]\n";
constexpr int kUsageStatus = 2;

// The command's argv within `argv`, or null when the arguments are wrong.
char **parse(int argc, char **argv, token_e2e::SessionOptions &o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") return i + 1 < argc ? argv + i + 1 : nullptr;
    if (arg == "--stuck") {
      o.stuck = true;
    } else if (arg == "--pair" && i + 1 < argc) {
      unsigned vendor = 0;
      unsigned product = 0;
      char end = 0;
      if (std::sscanf(argv[++i], "%4x:%4x%c", &vendor, &product, &end) != 2) return nullptr;
      o.id = {static_cast<std::uint16_t>(vendor), static_cast<std::uint16_t>(product)};
    } else if (arg == "--seed" && i + 1 < argc) {
      char *end = nullptr;
      o.seed = std::strtoull(argv[++i], &end, 10);
      if (*end != '\0' || o.seed == 0) return nullptr;
    } else {
      return nullptr;
    }
  }
  return nullptr;
}

}  // namespace

int main(int argc, char **argv) {
  token_e2e::SessionOptions options;
  char **command = parse(argc, argv, options);
  if (command == nullptr) {
    std::fputs(kUsage, stderr);
    return kUsageStatus;
  }
  return token_e2e::run_with_token(options, command);
}
