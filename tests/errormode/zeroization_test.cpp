// SPDX-License-Identifier: Apache-2.0
// Zeroization: files keep their names and lengths and hold zeros; links are left alone.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "fips/fips.h"
#include "tests/support/failing_calls.h"
#include "tests/support/fixture.h"

namespace {

namespace fs = std::filesystem;

std::string zeros(std::size_t n) { return std::string(n, '\0'); }

using ZeroFileTest = FipsTest;

TEST_F(ZeroFileTest, FilesOfEverySizeBecomeZeros) {
  for (std::size_t size : {0u, 1u, 1024u, 2500u}) {
    SCOPED_TRACE(size);
    std::string path = at("/data/etc/key");
    write_file(path, std::string(size, 'k'));
    EXPECT_EQ(fips_zero_file(path.c_str()), 0);
    EXPECT_EQ(read_file(path), zeros(size));
  }
}

// Truncating first would free the blocks that hold the key; the zeros go over them.
TEST_F(ZeroFileTest, ZerosGoOverTheOldBlocks) {
  std::string path = at("/data/etc/key");
  write_file(path, std::string(3000, 'k'));
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  ASSERT_EQ(fips_zero_file(path.c_str()), 0);
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(read_file(path), zeros(3000));
}

TEST_F(ZeroFileTest, LinkAndItsTargetAreUntouched) {
  std::string target = at("/data/etc/target");
  std::string link = at("/data/etc/link");
  write_file(target, "secret");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  EXPECT_EQ(fips_zero_file(link.c_str()), 0);
  EXPECT_EQ(read_file(target), "secret");
  EXPECT_TRUE(fs::is_symlink(link));
}

TEST_F(ZeroFileTest, WhatCannotBeZeroed) {
  EXPECT_EQ(fips_zero_file(nullptr), -1);
  EXPECT_EQ(fips_zero_file(at("/data/etc/missing").c_str()), -1);
  EXPECT_EQ(fips_zero_file(at("/data/etc").c_str()), -1) << "a directory cannot be opened for writing";
  ASSERT_EQ(::mkfifo(at("/data/etc/fifo").c_str(), 0600), 0);
  EXPECT_EQ(fips_zero_file(at("/data/etc/fifo").c_str()), -1)
      << "a pipe without a reader, and no wait for one";
  EXPECT_EQ(fips_zero_file("/dev/null"), -1) << "a device is no file that was zeroed";
}

// Zeroization that stops part way has not destroyed the key: it fails, and
// the file is zeroed as far as the writes went.
TEST_F(ZeroFileTest, WritesThatStopShortFail) {
  std::string path = at("/data/etc/key");
  write_file(path, std::string(5000, 'k'));
  int result = 0;
  {
    FileSizeLimit full(2048);
    result = fips_zero_file(path.c_str());
  }
  EXPECT_EQ(result, -1);
  EXPECT_EQ(read_file(path), zeros(2048) + std::string(5000 - 2048, 'k'));
}

// Without the file's length nothing is known to be overwritten, and zeros
// not forced to storage may never reach it: either is a failure.
TEST_F(ZeroFileTest, StatusOrSyncThatFailsIsNoZeroization) {
  std::string path = at("/data/etc/key");
  for (FailingCall::Call call : {FailingCall::kFstat, FailingCall::kFsync}) {
    SCOPED_TRACE(call);
    write_file(path, std::string(3000, 'k'));
    FailingCall fault(call, path, EIO);
    EXPECT_EQ(fips_zero_file(path.c_str()), -1);
    EXPECT_TRUE(fault.hit());
  }
}

// A link swapped in after the file's status was read and before its open is
// not followed: the zeroization fails and the link's target keeps its bytes.
TEST_F(ZeroFileTest, LinkSwappedInBeforeTheOpenIsNotWritten) {
  const std::string path = at("/data/etc/key");
  const std::string target = outside("target");
  write_file(path, std::string(3000, 'k'));
  write_file(target, "machine");
  {
    FailingCall swapped(FailingCall::kOpen, path, [&] {
      fs::remove(path);
      fs::create_symlink(target, path);
    });
    EXPECT_EQ(fips_zero_file(path.c_str()), -1);
    EXPECT_TRUE(swapped.hit());
  }
  EXPECT_EQ(read_file(target), "machine");
  EXPECT_TRUE(fs::is_symlink(path));
}

class ZeroDirTest : public FipsTest {
 protected:
  std::string tree() const { return at("/data/config"); }
};

TEST_F(ZeroDirTest, EveryFileAtEveryDepthIsZeroedAndNothingRemoved) {
  fs::create_directories(tree() + "/a/b/.hidden_dir");
  write_file(tree() + "/top", "1234");
  write_file(tree() + "/.hidden", "hh");
  write_file(tree() + "/a/mid", std::string(1500, 'm'));
  write_file(tree() + "/a/b/.hidden_dir/deep", "deep");
  write_file(tree() + "/a/b/empty", "");
  // A pipe cannot be opened for writing without a reader: the walk goes on past it.
  ASSERT_EQ(::mkfifo((tree() + "/a/fifo").c_str(), 0600), 0);

  EXPECT_EQ(fips_zero_dir(tree().c_str()), 0);
  EXPECT_EQ(read_file(tree() + "/top"), zeros(4));
  EXPECT_EQ(read_file(tree() + "/.hidden"), zeros(2));
  EXPECT_EQ(read_file(tree() + "/a/mid"), zeros(1500));
  EXPECT_EQ(read_file(tree() + "/a/b/.hidden_dir/deep"), zeros(4));
  EXPECT_EQ(read_file(tree() + "/a/b/empty"), "");
}

TEST_F(ZeroDirTest, LinksNeitherLeaveTheTreeNorLoop) {
  fs::create_directories(tree() + "/sub");
  fs::create_directories(at("/outside"));
  write_file(at("/outside/keep"), "outside");
  write_file(tree() + "/sub/file", "in");
  ASSERT_EQ(::symlink(at("/outside").c_str(), (tree() + "/out").c_str()), 0);
  ASSERT_EQ(::symlink(at("/outside/keep").c_str(), (tree() + "/keep_link").c_str()), 0);
  ASSERT_EQ(::symlink("..", (tree() + "/sub/loop").c_str()), 0);

  EXPECT_EQ(fips_zero_dir(tree().c_str()), 0);
  EXPECT_EQ(read_file(at("/outside/keep")), "outside");
  EXPECT_EQ(read_file(tree() + "/sub/file"), zeros(2));
}

// Names longer than any fixed buffer are reached whole, never under a cut name.
TEST_F(ZeroDirTest, DeepTreesBeyondAFixedPathLength) {
  std::string dir = tree();
  std::string name(200, 'd');
  for (int i = 0; i < 6; ++i) dir += "/" + name;
  fs::create_directories(dir);
  write_file(dir + "/key", "deepkey");
  // The name the path would be cut to, had it been cut at 1023 characters.
  std::string cut = (dir + "/key").substr(0, 1023);
  ASSERT_GT((dir + "/key").size(), 1023u);

  EXPECT_EQ(fips_zero_dir(tree().c_str()), 0);
  EXPECT_EQ(read_file(dir + "/key"), zeros(7));
  EXPECT_FALSE(file_exists(cut));
}

// Every file that could not be zeroed makes the walk fail, and the walk still
// zeroes everything else.
TEST_F(ZeroDirTest, FilesThatCannotBeZeroedAreReported) {
  fs::create_directories(tree() + "/a/locked");
  write_file(tree() + "/a/big", std::string(5000, 'b'));
  write_file(tree() + "/a/locked/key", "locked");
  write_file(tree() + "/a/small", "s");
  write_file(tree() + "/z", "z");
  {
    FileSizeLimit full(2048);
    EXPECT_EQ(fips_zero_dir(tree().c_str()), -1);
  }
  EXPECT_EQ(read_file(tree() + "/a/small"), zeros(1));
  EXPECT_EQ(read_file(tree() + "/z"), zeros(1));
  EXPECT_EQ(fips_zero_dir(tree().c_str()), 0);

  as_ordinary_user([this] {
    write_file(tree() + "/z", "z");
    for (const char *locked : {"/a/locked", "/a/small"}) {
      SCOPED_TRACE(locked);
      write_file(tree() + "/a/locked/key", "locked");
      fs::permissions(tree() + locked, fs::perms::owner_read);
      EXPECT_EQ(fips_zero_dir(tree().c_str()), -1);
      fs::permissions(tree() + locked, fs::perms::owner_all);
      EXPECT_EQ(read_file(tree() + "/z"), zeros(1));
    }
    EXPECT_EQ(read_file(tree() + "/a/locked/key"), zeros(6));
  });
}

TEST_F(ZeroDirTest, MissingDirectoryFails) {
  EXPECT_EQ(fips_zero_dir(at("/data/none").c_str()), -1);
  EXPECT_EQ(fips_zero_dir(nullptr), -1);
}

class SshKeysTest : public FipsTest {
 protected:
  std::string ssh(const std::string &name = "") const {
    return at("/data/etc/ssh") + (name.empty() ? "" : "/" + name);
  }
};

TEST_F(SshKeysTest, OnlyAuthorizedKeysFilesAreRemoved) {
  fs::create_directories(ssh());
  std::string long_name = std::string(80, 'x') + "authorized_keys";
  for (const std::string &name :
       {std::string("authorized_keys"), std::string("authorized_keys2"), std::string("root.authorized_keys"),
        long_name, std::string("ssh_host_rsa_key")}) {
    write_file(ssh(name), "key");
  }
  fs::create_directories(ssh("authorized_keys.d"));
  fs::create_directories(ssh("authorized_keys.full"));
  write_file(ssh("authorized_keys.full/inner"), "x");

  EXPECT_EQ(remove_all_ssh_key_fips(), 0);
  EXPECT_FALSE(file_exists(ssh("authorized_keys")));
  EXPECT_FALSE(file_exists(ssh("authorized_keys2")));
  EXPECT_FALSE(file_exists(ssh("root.authorized_keys")));
  EXPECT_FALSE(file_exists(ssh(long_name)));
  EXPECT_FALSE(fs::exists(ssh("authorized_keys.d")));
  EXPECT_TRUE(fs::exists(ssh("authorized_keys.full/inner"))) << "a full directory is not removed";
  EXPECT_TRUE(file_exists(ssh("ssh_host_rsa_key")));
}

// The directory is the unit's own wherever a link at it points.
TEST_F(SshKeysTest, LinkedDirectoryStaysInTheUnit) {
  write_file(outside("authorized_keys"), "machine key");
  fs::create_directories(at("/data/etc/ssh-store"));
  write_file(at("/data/etc/ssh-store/authorized_keys"), "unit key");
  for (const std::string &target : {outside(), "../../../" + fs::path(outside()).filename().string()}) {
    SCOPED_TRACE(target);
    fs::remove(ssh());
    fs::create_directory_symlink(target, ssh());
    EXPECT_EQ(remove_all_ssh_key_fips(), 0);
    EXPECT_TRUE(file_exists(outside("authorized_keys")));
  }
  fs::remove(ssh());
  fs::create_directory_symlink("/data/etc/ssh-store", ssh());
  EXPECT_EQ(remove_all_ssh_key_fips(), 0);
  EXPECT_FALSE(file_exists(at("/data/etc/ssh-store/authorized_keys")));
}

TEST_F(SshKeysTest, MissingOrUnreadableDirectory) {
  EXPECT_EQ(remove_all_ssh_key_fips(), 0);
  write_file(ssh(), "not a directory");
  EXPECT_EQ(remove_all_ssh_key_fips(), -1);
}

}  // namespace
