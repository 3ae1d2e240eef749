// SPDX-License-Identifier: Apache-2.0
// The host effects for real, inside the vm tests' guest: libfips with its host
// effects from libfips-host (the real kernel) and the appliance's services from
// libfips-sim-services (a unit in the guest's /run).
//   fips-vm-effects checks    the effects that leave the guest running
//   fips-vm-effects reboot    fips_do_reboot as root: the guest must reset by the port
//   fips-vm-effects restart   reboot(2) alone, the other way of a reset, for contrast
// Only ever run inside the guest: it reboots, writes I/O ports and changes /data.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/reboot.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "fips/fips.h"
#include "platform/host.h"
#include "sim/fips_sim.h"
#include "sim/sim.h"
#include "tests/vm/guest_check.h"

namespace {

constexpr const char *kUnitDir = "/run/unit";
constexpr const char *kKeyPhraseFile = "/data/etc/.fips_key_phrase";
constexpr uid_t kOperator = 1000;

std::string errno_name(int error) {
  switch (error) {
    case 0:
      return "0";
    case EPERM:
      return "EPERM";
    case EINVAL:
      return "EINVAL";
    case ENOTTY:
      return "ENOTTY";
    default:
      return std::to_string(error);
  }
}

double now() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Runs `body` in a child (as `uid` when not root) and gives its exit status,
// or -SIGNAL; a child still running after `limit` seconds is killed (-SIGKILL).
int in_child(const std::function<int()> &body, uid_t uid = 0, double limit = 30) {
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    if (uid != 0 && (::setgid(uid) != 0 || ::setuid(uid) != 0)) ::_exit(125);
    ::_exit(body());
  }
  int status = 0;
  for (double end = now() + limit; ::waitpid(pid, &status, WNOHANG) == 0;) {
    if (now() > end) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    ::usleep(20000);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

bool write_file(const char *path, const void *data, std::size_t size, mode_t mode) {
  int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return false;
  bool ok = ::write(fd, data, size) == static_cast<ssize_t>(size) && ::fchmod(fd, mode) == 0;
  return ::close(fd) == 0 && ok;
}

// The secret "vm-secret" encoded and decoded again: "secret back" when the
// key phrase could be had, "encode failed" or "decode failed" when not.
std::string encode_round_trip() {
  unsigned char field[16] = "vm-secret";
  char text[64];
  if (fips_encode(field, sizeof field, text, sizeof text, 7) < 0) return "encode failed";
  char back[sizeof field + 1];
  if (fips_decode(text, back, sizeof field) != 0) return "decode failed";
  return std::strcmp(back, "vm-secret") == 0 ? "secret back" : "another secret";
}

// The key phrase file as the check needs it: owner and mode; false when it cannot be made so.
bool key_phrase_file(uid_t owner, mode_t mode) {
  return ::chown(kKeyPhraseFile, owner, owner) == 0 && ::chmod(kKeyPhraseFile, mode) == 0;
}

void check_key_phrase(vm::Checks &checks) {
  unsigned char phrase[FIPS_KEY_PHRASE_SIZE];
  for (std::size_t i = 0; i < sizeof phrase; ++i) phrase[i] = static_cast<unsigned char>('A' + i % 26);
  checks.expect("key phrase file written", 1,
                write_file(kKeyPhraseFile, phrase, sizeof phrase, 0600) ? 1 : 0);
  checks.expect("key phrase from a root-only file", "secret back", encode_round_trip());
  checks.expect("key phrase file unreadable to another user", 0,
                in_child([] { return encode_round_trip() == "encode failed" ? 0 : 1; }, kOperator));
  struct Case {
    const char *name;
    uid_t owner;
    mode_t mode;
  };
  const Case refused[] = {{"key phrase file readable by its group", 0, 0640},
                          {"key phrase file readable by anyone", 0, 0604},
                          {"key phrase file of another owner", kOperator, 0600}};
  for (const Case &c : refused) {
    checks.expect(c.name, "encode failed",
                  key_phrase_file(c.owner, c.mode) ? encode_round_trip() : "not set up");
  }
  // A link at its path is never followed, not even to a root-only file that holds a phrase.
  const std::string target = std::string(kKeyPhraseFile) + ".target";
  ::unlink(kKeyPhraseFile);
  checks.expect("key phrase file a link to a root-only file", "encode failed",
                write_file(target.c_str(), phrase, sizeof phrase, 0600) &&
                        ::symlink(target.c_str(), kKeyPhraseFile) == 0
                    ? encode_round_trip()
                    : "not set up");
  ::unlink(kKeyPhraseFile);
  ::unlink(target.c_str());
  // A phrase cut short is no phrase.
  checks.expect(
      "key phrase file one byte short", "encode failed",
      write_file(kKeyPhraseFile, phrase, sizeof phrase - 1, 0600) ? encode_round_trip() : "not set up");
  ::unlink(kKeyPhraseFile);
  checks.expect("no key phrase file", "encode failed", encode_round_trip());
}

// What the guest's kernel answers to one of the appliance's commands on /dev/urandom.
std::string kernel_answer(unsigned long command) {
  int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  fips_feed_record record{FIPS_FEED_SEED_SIZE, {}};
  errno = 0;
  int result = ::ioctl(fd, command, command == FIPS_RANDOM_FEED ? static_cast<void *>(&record) : nullptr);
  int error = errno;
  ::close(fd);
  return std::to_string(result) + " " + errno_name(error);
}

void check_random_device(vm::Checks &checks) {
  // A stock kernel refuses all four commands; the library then gives what it
  // gives for a refused command and nothing else happens.
  // The appliance's random-device commands, which a stock kernel does not know.
  for (unsigned long command : {FIPS_RANDOM_FEED, FIPS_RANDOM_GENERATOR_TEST,
                                FIPS_RANDOM_GENERATOR_TEST_FLAGGED, FIPS_RANDOM_GENERATOR_TESTS_OFF}) {
    char name[64];
    std::snprintf(name, sizeof name, "kernel refuses command 0x%lx", command);
    checks.expect(name, "-1 EINVAL", kernel_answer(command));
  }
  fips_entropy_token_set(FIPS_ENTROPY_TOKEN_NOT_USED);  // the token not used: no wait for one
  checks.expect("fips_rng_test(0) with the command refused", 0, fips_rng_test(0));
  checks.expect("fips_rng_test(1) with the command refused", 0, fips_rng_test(1));
  fips_disable_rbg_tests();
  checks.expect("urandom still readable after the tests-off command", 0, in_child([] {
                  unsigned char bytes[16];
                  int fd = ::open("/dev/urandom", O_RDONLY);
                  return fd >= 0 && ::read(fd, bytes, sizeof bytes) == sizeof bytes ? 0 : 1;
                }));
  ::unlink("/data/etc/prng_state");
  unsigned char seed[32] = {};
  init_seeds_prng(seed);
  struct stat st {};
  std::string state = ::stat("/data/etc/prng_state", &st) != 0
                          ? "none"
                          : std::to_string(st.st_size) + " bytes mode " + std::to_string(st.st_mode & 0777);
  // 0600 is 384.
  checks.expect("seeding with the feed refused still saves the state", "32 bytes mode 384", state);
}

void check_error_mode_console(vm::Checks &checks) {
  // Standard output goes nowhere, so the lines in the transcript came through /dev/console.
  int status = in_child([] {
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    fips_goto_error_mode(FIPS_ERROR_REASON_SELF_TEST, "vm console check");
    return 0;
  });
  checks.expect("error mode returns only when the simulator's shutdown wakes it", 0, status);
}

void check_io_privilege(vm::Checks &checks) {
  checks.expect("iopl(3) as root", 0, in_child([] { return host_iopl(3) == 0 ? 0 : 1; }));
  checks.expect("iopl(3) as another user", "-1 EPERM", [] {
    int fd[2];
    if (::pipe(fd) != 0) return std::string("no pipe");
    in_child(
        [&fd] {
          errno = 0;
          int result = host_iopl(3);
          std::string answer = std::to_string(result) + " " + errno_name(errno);
          return ::write(fd[1], answer.data(), answer.size()) > 0 ? 0 : 1;
        },
        kOperator);
    ::close(fd[1]);
    char text[32] = {};
    ssize_t n = ::read(fd[0], text, sizeof text - 1);
    ::close(fd[0]);
    return n > 0 ? std::string(text, static_cast<std::size_t>(n)) : std::string("nothing");
  }());
  // Without the privilege the reset calls fail and fips_do_reboot ends the process with 0.
  checks.expect("fips_do_reboot as another user exits with 0", 0,
                in_child([]() -> int { fips_do_reboot(); }, kOperator));
}

void check_waits(vm::Checks &checks) {
  // Token required, FIPS-CC on, no token: the prompt comes at once and then every 5 seconds.
  fips_entropy_token_set(FIPS_ENTROPY_TOKEN_REQUIRED);
  sim::set_fips_cc(1);
  int fd[2];
  if (::pipe(fd) != 0) return;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fd[1], STDOUT_FILENO);
    ::close(fd[0]);
    fips_rng_test(0);
    ::_exit(0);
  }
  ::close(fd[1]);
  std::FILE *lines = ::fdopen(fd[0], "r");
  double start = now();
  double seen[3] = {};
  int count = 0;
  char line[256];
  while (count < 3 && std::fgets(line, sizeof line, lines) != nullptr) {
    if (std::strstr(line, "Please insert entropy token to continue test") != nullptr) seen[count++] = now();
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  std::fclose(lines);
  sim::set_fips_cc(0);
  fips_entropy_token_set(FIPS_ENTROPY_TOKEN_NOT_USED);
  checks.expect("three token prompts", 3, count);
  if (count < 3) return;
  // Whole tenths of a second, so that the guest's timer slack does not matter.
  auto tenths = [](double from, double to) { return static_cast<long>((to - from) * 10); };
  checks.expect("first prompt at once (tenths of a second)", "0",
                std::to_string(tenths(start, seen[0]) / 10 * 10));
  // 5.0 up to 6 seconds: a shorter gap is no 5-second wait, the slack is for a loaded machine.
  checks.expect("5-second wait before the second prompt", "50",
                std::to_string(tenths(seen[0], seen[1]) / 10 * 10));
  checks.expect("5-second wait before the third prompt", "50",
                std::to_string(tenths(seen[1], seen[2]) / 10 * 10));
}

bool set_up_unit() {
  ::mkdir("/data/etc", 0755);
  if (sim_init_unit(kUnitDir) != 0 || sim_set_unit(kUnitDir) != 0) {
    std::fprintf(stderr, "check FAIL unit: %s\n", sim_last_error());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  if (!vm::in_guest()) {
    std::fprintf(stderr, "%s runs only inside the vm tests' guest\n", argv[0]);
    return 2;
  }
  std::string scenario = argc > 1 ? argv[1] : "";
  if (!set_up_unit()) return 1;
  if (scenario == "checks") {
    vm::Checks checks;
    check_key_phrase(checks);
    check_random_device(checks);
    check_error_mode_console(checks);
    check_io_privilege(checks);
    check_waits(checks);
    return checks.finish();
  }
  if (scenario == "reboot" || scenario == "restart") {
    // Written without a sync: only the unmount command before the reset puts it on the disk.
    write_file("/data/marker", "before the reset\n", 17, 0644);
    std::fprintf(stderr, "guest: resetting by %s\n", scenario == "reboot" ? "fips_do_reboot" : "reboot(2)");
    if (scenario == "reboot") fips_do_reboot();
    // The unmount the library's reboot runs, without the port writes.
    host_system("/bin/smit umount");
    host_reboot(static_cast<int>(RB_AUTOBOOT));
    return 1;
  }
  std::fprintf(stderr, "usage: fips-vm-effects checks|reboot|restart\n");
  return 2;
}
