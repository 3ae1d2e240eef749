#include "tests/token_e2e/token_session.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace token_e2e {
namespace {

constexpr std::uint8_t kStuckByte = 0x55;
constexpr int kNotStarted = 127;
constexpr int kSignalBase = 128;

// umockdev's preload library joins whatever the command would preload anyway,
// after it: a sanitizer's runtime there must stay first.
void preload_umockdev() {
  const char *current = std::getenv("LD_PRELOAD");
  std::string preload = current != nullptr ? current : "";
  if (preload.find("libumockdev-preload") != std::string::npos) return;
  if (!preload.empty()) preload += ':';
  preload += TOKEN_E2E_UMOCKDEV_PRELOAD;
  setenv("LD_PRELOAD", preload.c_str(), 1);
}

int wait_for(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return kNotStarted;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : kSignalBase + WTERMSIG(status);
}

// Restores the handling of SIGINT when the session ends.
class IgnoredInterrupt {
 public:
  IgnoredInterrupt() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGINT, &ignore, &saved_);
  }
  ~IgnoredInterrupt() { sigaction(SIGINT, &saved_, nullptr); }
  IgnoredInterrupt(const IgnoredInterrupt &) = delete;
  IgnoredInterrupt &operator=(const IgnoredInterrupt &) = delete;

 private:
  struct sigaction saved_ {};
};

}  // namespace

std::function<std::uint8_t()> token_bytes(const SessionOptions &options) {
  if (options.stuck) return [] { return kStuckByte; };
  // xorshift64*
  return [state = options.seed]() mutable -> std::uint8_t {
    constexpr std::uint64_t kMultiplier = 0x2545F4914F6CDD1DULL;
    constexpr int kTopByte = 56;
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return static_cast<std::uint8_t>((state * kMultiplier) >> kTopByte);
  };
}

int run_with_token(const SessionOptions &options, char *const *command) {
  EmulatedUsb usb;
  usb.attach(1, options.id).stream(token_bytes(options));
  // The terminal's Ctrl-C reaches the command too; this process waits for it to end.
  IgnoredInterrupt interrupt;
  const pid_t child = fork();
  if (child < 0) return kNotStarted;
  if (child == 0) {
    signal(SIGINT, SIG_DFL);
    preload_umockdev();
    execvp(command[0], command);
    std::fprintf(stderr, "%s: %s\n", command[0], std::strerror(errno));
    _exit(kNotStarted);
  }
  return wait_for(child);
}

}  // namespace token_e2e
