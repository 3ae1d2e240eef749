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

}  // namespace
