// SPDX-License-Identifier: Apache-2.0
#include "tests/token_e2e/token_session.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <string_view>
#include <vector>

namespace token_e2e {
namespace {

constexpr std::uint8_t kStuckByte = 0x55;
constexpr int kNotStarted = 127;
constexpr int kSignalBase = 128;

// The command's environment: this process's, with umockdev's preload library
// joining whatever it would preload anyway, after it (a sanitizer's runtime
// there must stay first).
std::vector<std::string> command_environment() {
  constexpr std::string_view kPreload = "LD_PRELOAD=";
  std::vector<std::string> env;
  bool preloads = false;
  for (char **e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    if (entry.starts_with(kPreload)) {
      preloads = true;
      if (entry.find("libumockdev-preload") == std::string::npos) {
        entry += entry.size() > kPreload.size() ? ":" : "";
        entry += TOKEN_E2E_UMOCKDEV_PRELOAD;
      }
    }
    env.push_back(std::move(entry));
  }
  if (!preloads) env.push_back(std::string(kPreload) + TOKEN_E2E_UMOCKDEV_PRELOAD);
  return env;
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
  // xorshift64*: 64 bits at a time
  auto next = [state = options.seed]() mutable -> std::uint64_t {
    constexpr std::uint64_t kMultiplier = 0x2545F4914F6CDD1DULL;
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * kMultiplier;
  };
  constexpr int kTopByte = 56;
  switch (options.source) {
    case Source::kStuck:
      return [] { return kStuckByte; };
    case Source::kBiased:
      return [next, bias = options.bias]() mutable -> std::uint8_t {
        constexpr double kUnit = 0x1p-53;  // the top 53 bits as a number in [0, 1)
        constexpr int kFractionShift = 11;
        constexpr std::uint64_t kOthers = 255;
        if (static_cast<double>(next() >> kFractionShift) * kUnit < bias) return 0;
        return static_cast<std::uint8_t>(1 + next() % kOthers);
      };
    case Source::kWalk:
      return [next, at = std::uint8_t{0}]() mutable {
        at = static_cast<std::uint8_t>(next() >> 63 != 0 ? at + 1 : at - 1);
        return at;
      };
    case Source::kRandom:
      break;
  }
  return [next]() mutable { return static_cast<std::uint8_t>(next() >> kTopByte); };
}

int run_with_token(const SessionOptions &options, char *const *command) {
  EmulatedUsb usb;
  TokenDevice &token = usb.attach(1, options.id);
  token.stream(token_bytes(options));
  if (options.fail_after >= 0) token.stream_limit(static_cast<std::size_t>(options.fail_after));
  // The terminal's Ctrl-C reaches the command too; this process waits for it to end.
  IgnoredInterrupt interrupt;
  // Made before the fork: umockdev's worker thread may hold the allocator's
  // lock at that moment, so the child allocates nothing.
  const std::vector<std::string> env = command_environment();
  std::vector<char *> envp;
  for (const auto &e : env) envp.push_back(const_cast<char *>(e.c_str()));
  envp.push_back(nullptr);
  const std::string failed = std::string(command[0]) + ": cannot be run\n";
  const pid_t child = fork();
  if (child < 0) return kNotStarted;
  if (child == 0) {
    signal(SIGINT, SIG_DFL);
    execvpe(command[0], command, envp.data());
    (void)!write(STDERR_FILENO, failed.data(), failed.size());
    _exit(kNotStarted);
  }
  return wait_for(child);
}

}  // namespace token_e2e
