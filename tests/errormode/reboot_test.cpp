// SPDX-License-Identifier: Apache-2.0
// The reboot runs in a forked child, whose exit is part of what is observed;
// the confirmation runs on a real pseudo-terminal.
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <sstream>
#include <thread>

#include "fips/errormode.h"
#include "tests/errormode/child.h"
#include "tests/errormode/timeline.h"
#include "tests/support/fixture.h"

namespace {

using Lines = std::vector<std::string>;
using std::chrono::milliseconds;

constexpr const char *kRebootNotice = "\r\n\r\nThe system is going reboot NOW !!\r\n";
constexpr const char *kPrompt = "Press any key to reboot: ";

// Every field of the settings, so that two settings compare as text and a
// difference names its field.
std::string describe(const termios &t) {
  std::ostringstream out;
  out << std::hex << "iflag=" << t.c_iflag << " oflag=" << t.c_oflag << " cflag=" << t.c_cflag
      << " lflag=" << t.c_lflag << " line=" << static_cast<int>(t.c_line) << " cc=";
  for (cc_t c : t.c_cc) out << static_cast<int>(c) << ",";
  out << " ispeed=" << cfgetispeed(&t) << " ospeed=" << cfgetospeed(&t);
  return out.str();
}

class RebootTest : public FipsTest {
 protected:
  // fips_do_reboot in a child that sends each platform call, and a mark when
  // the console has grown, back to this process.
  Lines reboot_in_child(int &status) {
    Child child([this](int out) {
      auto timeline =
          std::make_shared<Timeline>([out](const std::string &entry) { Child::send(out, entry); });
      timeline->watch("console", [this] { return Timeline::file_size(at("/dev/console")); });
      platform().on_call = [timeline](const std::string &call) { (*timeline)(call); };
      fips_do_reboot();
    });
    Lines lines = child.lines();
    std::optional<int> s = child.wait();
    EXPECT_TRUE(s.has_value()) << "the reboot did not end the process";
    status = s.value_or(-1);
    return lines;
  }
};

TEST_F(RebootTest, RebootSequenceEndsWithExitZero) {
  int status = 0;
  Lines calls = reboot_in_child(status);
  EXPECT_EQ(calls, (Lines{"host_reboot 0x89abcdef", "console", "host_system /bin/smit umount", "host_iopl 3",
                          "host_outb 0x2 0xcf9", "host_outb 0x6 0xcf9", "host_outb 0x2 0xcf9",
                          "host_outb 0xe 0xcf9", "host_reboot 0x1234567"}));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_EQ(read_file(at("/dev/console")), kRebootNotice);
}

TEST_F(RebootTest, WithoutIoPrivilegeThePortIsLeftAloneAndTheRestartFollows) {
  platform().iopl_result = -1;
  int status = 0;
  Lines calls = reboot_in_child(status);
  EXPECT_EQ(calls, (Lines{"host_reboot 0x89abcdef", "console", "host_system /bin/smit umount", "host_iopl 3",
                          "host_reboot 0x1234567"}));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

class ConfirmTest : public FipsTest {
 protected:
  std::string console() { return read_file(at("/dev/console")); }
};

// The prompt's own terminal: the child is a session whose controlling terminal
// is the pseudo-terminal, so a Ctrl-C that still acted as one would kill it.
TEST_F(ConfirmTest, AnyKeyConfirmsAndTheTerminalIsLeftAsItWas) {
  for (char key : {'y', '\x03'}) {
    SCOPED_TRACE(static_cast<int>(key));
    rec::reset(root_);
    std::remove(at("/dev/console").c_str());

    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios before{};
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    // Set, so that clearing it for the wait and restoring it both show.
    before.c_lflag |= ECHONL;
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &before), 0);
    ASSERT_EQ(tcgetattr(slave, &before), 0);

    Child child([&](int out) {
      close(master);
      if (login_tty(slave) != 0) return;
      int result = fips_reboot_comfirm(kPrompt);
      termios after{};
      tcgetattr(STDIN_FILENO, &after);
      Child::send(out, "result " + std::to_string(result));
      Child::send(out, describe(after));
    });
    close(slave);

    // The master sees the slave's settings: wait until the prompt has changed them.
    termios during{};
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (tcgetattr(master, &during) == 0 && (during.c_lflag & ICANON) != 0 &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(milliseconds(2));
    }
    termios expected = before;
    expected.c_cc[VINTR] = 0;
    expected.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHONL);
    EXPECT_EQ(describe(during), describe(expected));
    EXPECT_EQ(console(), kPrompt) << "the prompt must be on the console before the key is read";

    ASSERT_EQ(write(master, &key, 1), 1);
    Lines lines = child.lines();
    std::optional<int> status = child.wait();
    close(master);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == Child::kBodyReturned) << "status " << *status;
    EXPECT_EQ(lines, (Lines{"result 0", describe(before)}));
    EXPECT_EQ(console(), std::string(kPrompt) + "\n");
  }
}

// Runs the prompt with `fd` as standard input, in this process.
int confirm_with_stdin(int fd) {
  int saved = dup(STDIN_FILENO);
  dup2(fd, STDIN_FILENO);
  int result = fips_reboot_comfirm(kPrompt);
  dup2(saved, STDIN_FILENO);
  close(saved);
  return result;
}

TEST_F(ConfirmTest, EndOfInputConfirms) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[1]);
  EXPECT_EQ(confirm_with_stdin(fds[0]), 0);
  close(fds[0]);
  EXPECT_EQ(console(), std::string(kPrompt) + "\n");
}

TEST_F(ConfirmTest, FailedReadRestoresTheTerminalAndStillEndsTheLine) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  // The terminal opened for writing only: its settings can be changed, a read fails.
  int write_only = open(ttyname(slave), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(write_only, 0);
  termios before{};
  ASSERT_EQ(tcgetattr(slave, &before), 0);

  EXPECT_EQ(confirm_with_stdin(write_only), -1);

  termios after{};
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_EQ(describe(after), describe(before));
  EXPECT_EQ(console(), std::string(kPrompt) + "\n");
  close(write_only);
  close(slave);
  close(master);
}

}  // namespace
