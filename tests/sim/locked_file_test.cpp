// The simulator's state files, changed by several processes at once.
#include "sim/locked_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

class LockedFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/fips-sim-lock-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string dir_;
};

// Each process adds one to a counter, many times over: a change made without the
// lock, or one that reads a file half written, loses an increment.
TEST_F(LockedFileTest, ConcurrentChangesAreNeverLost) {
  constexpr int kProcesses = 4;
  constexpr int kIncrements = 200;
  const std::string path = dir_ + "/counter";
  auto add_one = [](std::string &text) { text = std::to_string((text.empty() ? 0 : std::stoi(text)) + 1); };
  pid_t children[kProcesses];
  for (pid_t &child : children) {
    child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      bool ok = true;
      for (int i = 0; i < kIncrements; ++i) ok = sim::with_locked_file(path, add_one) && ok;
      ::_exit(ok ? 0 : 1);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::string text;
  EXPECT_TRUE(sim::with_locked_file(path, [&](std::string &t) { text = t; }));
  EXPECT_EQ(text, std::to_string(kProcesses * kIncrements));
}

// A change that cannot be written leaves the state as it was, not an empty file.
TEST_F(LockedFileTest, AFailedWriteKeepsTheOldState) {
  const std::string path = dir_ + "/flags";
  ASSERT_TRUE(sim::with_locked_file(path, [](std::string &t) { t = "fips_mode=1\n"; }));
  // The file beside it that takes each new text cannot be made: a directory has its name.
  fs::create_directory(path + ".new/");
  std::ofstream(path + ".new/x") << "x";
  EXPECT_FALSE(sim::with_locked_file(path, [](std::string &t) { t = "fips_mode=0\n"; }));
  std::string text;
  ASSERT_TRUE(sim::with_locked_file(path, [&](std::string &t) { text = t; }));
  EXPECT_EQ(text, "fips_mode=1\n");
}

}  // namespace
