// SPDX-License-Identifier: Apache-2.0
// Runs a command with an emulated entropy token attached, e.g.
//   emulated-token-run -- fipsctl --root DIR read-entropy 64 --hex
// The command sees the token through the real libusb 0.1; this process
// answers the token's transfers.
//   --pair VVVV:PPPP  the token's identifiers (default 12d8:0001)
//   --source KIND     what the bytes look like: random (the default, 8 bits of
//                     entropy a byte), stuck (one value throughout), biased[:P]
//                     (0 with probability P, 0.5 unless given, else uniform over
//                     1 to 255) or walk (each byte one more or one less than the
//                     one before: every value as often, yet little entropy)
//   --stuck           the same as --source stuck
//   --seed N          the seed of the token's byte stream (default 1)
//   --fail-after N    after N bulk reads, every read fails
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tests/token_e2e/token_session.h"

namespace {

constexpr const char *kUsage =
    "usage: emulated-token-run [--pair VVVV:PPPP] [--source random|stuck|biased[:P]|walk] [--stuck]\n"
    "                          [--seed N] [--fail-after N] -- COMMAND [ARG...]\n";
constexpr int kUsageStatus = 2;

// A source named on the command line; false when it names none.
bool parse_source(const std::string &name, token_e2e::SessionOptions &o) {
  using token_e2e::Source;
  constexpr std::string_view kBiased = "biased";
  if (name == "random") {
    o.source = Source::kRandom;
  } else if (name == "stuck") {
    o.source = Source::kStuck;
  } else if (name == "walk") {
    o.source = Source::kWalk;
  } else if (name.starts_with(kBiased)) {
    o.source = Source::kBiased;
    if (name.size() == kBiased.size()) return true;
    if (name[kBiased.size()] != ':') return false;
    char *end = nullptr;
    const char *bias = name.c_str() + kBiased.size() + 1;
    o.bias = std::strtod(bias, &end);
    return end != bias && *end == '\0' && o.bias >= 0 && o.bias <= 1;
  } else {
    return false;
  }
  return true;
}

// The command's argv within `argv`, or null when the arguments are wrong.
char **parse(int argc, char **argv, token_e2e::SessionOptions &o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") return i + 1 < argc ? argv + i + 1 : nullptr;
    if (arg == "--stuck") {
      o.source = token_e2e::Source::kStuck;
    } else if (arg == "--source" && i + 1 < argc) {
      if (!parse_source(argv[++i], o)) return nullptr;
    } else if (arg == "--fail-after" && i + 1 < argc) {
      char *end = nullptr;
      const char *reads = argv[++i];
      o.fail_after = std::strtol(reads, &end, 10);
      if (end == reads || *end != '\0' || o.fail_after < 0) return nullptr;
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
