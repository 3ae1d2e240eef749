#include "tests/support/fixture.h"

#include <dirent.h>
#include <stdlib.h>

#include <filesystem>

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
  std::filesystem::permissions(root_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                               ignored);
  std::filesystem::remove_all(root_, ignored);
  EXPECT_EQ(count_open_fds(), open_fds_) << "the test left a descriptor open";
  EXPECT_EQ(rec::platform().live_queries, 0) << "a configuration query was not freed";
}
