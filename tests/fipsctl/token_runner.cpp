// Runs one command with an emulated entropy token attached, so that fipsctl in
// another process reads a token through the real libusb 0.1:
//   token_runner COMMAND [ARG...]
// It must itself run under umockdev's preload library (LD_PRELOAD), which the
// command inherits together with the testbed's directory; without it the
// command's USB scan would reach the machine's own devices, so it refuses.
// The token answers each bulk read with fresh random bytes, up to kReplies reads.
#include <sys/random.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

#include "tests/token_e2e/emulated_token.h"

namespace {

constexpr token_e2e::UsbId kToken{0x12d8, 0x0001};
constexpr int kBus = 1;
constexpr std::size_t kReplies = 64;
constexpr std::size_t kReplySize = 640;
constexpr int kLongestRun = 9;  // a reply with a longer run would fail the token's health test
constexpr int kUsage = 2;
constexpr int kSignalBase = 128;

bool longest_run_at_most(const std::vector<std::uint8_t> &bytes, int limit) {
  int run = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    run = i > 0 && bytes[i] == bytes[i - 1] ? run + 1 : 1;
    if (run > limit) return false;
  }
  return true;
}

std::vector<std::uint8_t> random_reply() {
  std::vector<std::uint8_t> bytes(kReplySize);
  do {
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::getrandom(bytes.data() + done, bytes.size() - done, 0);
      if (n > 0) done += static_cast<std::size_t>(n);
    }
  } while (!longest_run_at_most(bytes, kLongestRun));
  return bytes;
}

int run(char **argv) {
  pid_t child = ::fork();
  if (child < 0) return kUsage;
  if (child == 0) {
    ::execvp(argv[0], argv);
    std::perror(argv[0]);
    ::_exit(kSignalBase - 1);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : kSignalBase + WTERMSIG(status);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: token_runner COMMAND [ARG...]\n");
    return kUsage;
  }
  const char *preload = std::getenv("LD_PRELOAD");
  if (preload == nullptr || std::strstr(preload, "umockdev-preload") == nullptr) {
    std::fprintf(stderr, "token_runner: run under umockdev's preload library (LD_PRELOAD)\n");
    return kUsage;
  }
  try {
    token_e2e::EmulatedUsb usb;
    token_e2e::TokenDevice &token = usb.attach(kBus, kToken);
    std::vector<token_e2e::BulkReply> replies;
    for (std::size_t i = 0; i < kReplies; ++i) replies.push_back(token_e2e::BulkReply::data(random_reply()));
    token.script(std::move(replies));
    return run(argv + 1);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "token_runner: %s\n", e.what());
    return kUsage;
  }
}
