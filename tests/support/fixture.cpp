// SPDX-License-Identifier: Apache-2.0
#include "tests/support/fixture.h"

#include <dirent.h>
#include <grp.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

// Gives each test its own temporary root and a reset platform, then removes the files and checks
// for leaks. The descriptor count includes the dot entries and the directory being read, so only
// the difference between SetUp's count and TearDown's has meaning.
int count_open_fds() {
  DIR *dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  int count = 0;
  while (readdir(dir) != nullptr) ++count;
  closedir(dir);
  return count;
}

void FipsTest::SetUp() {
  open_fds_ = count_open_fds();
  std::string tmpl = (std::filesystem::temp_directory_path() / "fips-test-XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  root_ = tmpl;
  std::filesystem::create_directories(root_ + "/data/etc");
  std::filesystem::create_directories(root_ + "/dev");
  rec::reset(root_);
}

void FipsTest::TearDown() {
  std::error_code ignored;
  // A test may have taken the owner's rights from the root, and without them its entries could not
  // be removed.
  std::filesystem::permissions(root_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                               ignored);
  std::filesystem::remove_all(root_, ignored);
  std::filesystem::remove_all(root_ + ".outside", ignored);
  EXPECT_EQ(count_open_fds(), open_fds_) << "the test left a descriptor open";
  EXPECT_EQ(rec::platform().live_queries, 0) << "a configuration query was not freed";
}

void FipsTest::as_ordinary_user(const std::function<void()> &body) {
  if (::geteuid() != 0) {
    body();
    return;
  }
  constexpr uid_t kNobody = 65534;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(root_)) {
    // Changes a symlink itself, not its target, which may lie outside the root.
    ASSERT_EQ(::lchown(entry.path().c_str(), kNobody, kNobody), 0) << entry.path();
  }
  ASSERT_EQ(::chown(root_.c_str(), kNobody, kNobody), 0);
  // Otherwise the child would inherit the buffered text and print it a second time.
  std::fflush(stdout);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Groups go first, since after setuid the process may no longer change them.
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
    body();
    // _exit does not flush stdio, so failure messages would be lost.
    std::fflush(stdout);
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the unprivileged part failed (its messages are above), status " << status;
}

std::string FipsTest::outside(const std::string &name) {
  const std::string dir = root_ + ".outside";
  std::filesystem::create_directories(dir);
  return name.empty() ? dir : dir + "/" + name;
}
