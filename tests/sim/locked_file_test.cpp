// SPDX-License-Identifier: Apache-2.0
// The simulator's state files, changed by several processes at once.
#include "sim/locked_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "sim/in_unit.h"
#include "util/handles.h"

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
  // The directory as the simulator holds it, resolved once and used by descriptor.
  int dir_fd() {
    if (!fd_) fd_.reset(::open(dir_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    return fd_.get();
  }
  std::string dir_;
  fips::UniqueFd fd_;
};

// Each process adds one to a counter, many times over: a change made without the
// lock, or one that reads a file half written, loses an increment.
TEST_F(LockedFileTest, ConcurrentChangesAreNeverLost) {
  constexpr int kProcesses = 4;
  constexpr int kIncrements = 200;
  const int dir = dir_fd();
  auto add_one = [](std::string &text) { text = std::to_string((text.empty() ? 0 : std::stoi(text)) + 1); };
  pid_t children[kProcesses];
  for (pid_t &child : children) {
    child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      bool ok = true;
      for (int i = 0; i < kIncrements; ++i) ok = sim::with_locked_file(dir, "counter", add_one) && ok;
      ::_exit(ok ? 0 : 1);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::string text;
  EXPECT_TRUE(sim::with_locked_file(dir, "counter", [&](std::string &t) { text = t; }));
  EXPECT_EQ(text, std::to_string(kProcesses * kIncrements));
}

// A change that cannot be written leaves the state as it was, not an empty file.
TEST_F(LockedFileTest, AFailedWriteKeepsTheOldState) {
  const std::string path = dir_ + "/flags";
  ASSERT_TRUE(sim::with_locked_file(dir_fd(), "flags", [](std::string &t) { t = "fips_mode=1\n"; }));
  // The file beside it that takes each new text cannot be made: a directory has its name.
  fs::create_directory(path + ".new/");
  std::ofstream(path + ".new/x") << "x";
  EXPECT_FALSE(sim::with_locked_file(dir_fd(), "flags", [](std::string &t) { t = "fips_mode=0\n"; }));
  std::string text;
  ASSERT_TRUE(sim::with_locked_file(dir_fd(), "flags", [&](std::string &t) { text = t; }));
  EXPECT_EQ(text, "fips_mode=1\n");
}

// The state files are the simulator's own: a link or a FIFO in their place is
// refused at once, never followed and never waited on.
TEST_F(LockedFileTest, ALinkOrAFifoIsRefusedWithoutBlocking) {
  const std::string outside = dir_ + "/outside";
  std::ofstream(outside) << "fips_mode=1\n";
  fs::create_directory(dir_ + "/unit");
  fips::UniqueFd unit(::open((dir_ + "/unit").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(unit);
  fs::create_symlink(outside, dir_ + "/unit/linked");
  ASSERT_EQ(::mkfifo((dir_ + "/unit/fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((dir_ + "/unit/locked.lock").c_str(), 0600), 0);
  // Each refusal names the file it met: the state file, or the lock beside it.
  const std::pair<const char *, sim::FileFailure> cases[] = {
      {"linked", {"read", "linked"}}, {"fifo", {"read", "fifo"}}, {"locked", {"lock", "locked.lock"}}};
  for (const auto &[name, expected] : cases) {
    sim::FileFailure failure;
    EXPECT_FALSE(sim::with_locked_file(
        unit.get(), name, [](std::string &t) { t = "changed\n"; }, &failure))
        << name;
    EXPECT_EQ(failure.verb, expected.verb) << name;
    EXPECT_EQ(failure.file, expected.file) << name;
  }
  std::ifstream in(outside);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "fips_mode=1\n");
}

// What a refusal of one of the simulator's own files says: "not a regular file"
// (EINVAL) for anything opened and found to be none, and for a FIFO no one
// reads; a directory the kernel will not open as asked keeps its own reason.
TEST_F(LockedFileTest, RefusalsSayWhatWasMet) {
  fs::create_directory(dir_ + "/dir");
  ASSERT_EQ(::mkfifo((dir_ + "/fifo").c_str(), 0600), 0);
  const struct {
    const char *name;
    int flags;
    int error;
  } cases[] = {
      {"dir", O_RDONLY, EINVAL},  {"dir", O_WRONLY, EISDIR},  {"dir", O_RDWR | O_CREAT, EISDIR},
      {"fifo", O_RDONLY, EINVAL}, {"fifo", O_WRONLY, EINVAL}, {"fifo", O_RDWR | O_CREAT, EINVAL},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " flags " + std::to_string(c.flags));
    errno = 0;
    EXPECT_FALSE(sim::open_regular_at(dir_fd(), c.name, c.flags));
    EXPECT_EQ(errno, c.error);
  }
}

}  // namespace
