// SPDX-License-Identifier: Apache-2.0
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "fips/errormode.h"
#include "tests/support/fixture.h"

namespace {

class ConsoleTest : public FipsTest {
 protected:
  std::string console() const { return at("/dev/console"); }
};

TEST_F(ConsoleTest, MessageIsAppendedAndTheConsoleClosedAfterIt) {
  write_file(console(), "earlier\n");
  int fds = count_open_fds();

  fipsmsg("%s: %s\n", "seed", "ok");
  EXPECT_EQ(read_file(console()), "earlier\nseed: ok\n");
  EXPECT_EQ(count_open_fds(), fds);

  fipsmsg("%d%%\n", 100);
  EXPECT_EQ(read_file(console()), "earlier\nseed: ok\n100%\n");
  EXPECT_EQ(count_open_fds(), fds);
}

TEST_F(ConsoleTest, MissingConsoleDropsTheMessageSilently) {
  std::filesystem::remove_all(at("/dev"));
  StdoutCapture out;
  fipsmsg("%s\n", "lost");
  EXPECT_EQ(out.take(), "");
  EXPECT_FALSE(file_exists(console()));
}

// The console is the unit's own: a link at it cannot lead to a file of the
// machine, and a FIFO drops the message, read or not, instead of hanging.
TEST_F(ConsoleTest, OnlyTheUnitsConsoleIsWritten) {
  write_file(outside("console"), "machine\n");
  for (const std::string &target :
       {outside("console"), "../../" + std::filesystem::path(outside()).filename().string() + "/console"}) {
    SCOPED_TRACE(target);
    std::filesystem::remove(console());
    std::filesystem::create_symlink(target, console());
    fipsmsg("%s\n", "lost");
    EXPECT_EQ(read_file(outside("console")), "machine\n");
  }
  std::filesystem::remove(console());
  std::filesystem::create_symlink("/dev/tty-unit", console());
  fipsmsg("%s\n", "through the link");
  EXPECT_EQ(read_file(at("/dev/tty-unit")), "through the link\n");

  // A FIFO with a reader opens for writing at once: only the type check keeps
  // the message out of it.
  std::filesystem::remove(console());
  ASSERT_EQ(::mkfifo(console().c_str(), 0600), 0);
  {
    int reader = ::open(console().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    fipsmsg("%s\n", "into a pipe");
    char byte = 0;
    EXPECT_LE(::read(reader, &byte, 1), 0);
    ::close(reader);
  }
  std::filesystem::remove(console());
  std::filesystem::create_directory(console());
  fipsmsg("%s\n", "a directory");
  EXPECT_TRUE(std::filesystem::is_empty(console()));
}

}  // namespace
