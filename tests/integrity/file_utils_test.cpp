// SPDX-License-Identifier: Apache-2.0
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "fips/integrity.h"
#include "tests/support/failing_calls.h"
#include "tests/support/fixture.h"
#include "tests/support/run_tool.h"

namespace {

namespace fs = std::filesystem;

using FileUtilsTest = FipsTest;

// The factor 131 is odd, so neighbouring bytes differ and the product repeats after 256 bytes;
// adding i / 997 shifts that cycle by one from time to time. Byte 0 is 0, byte 1 is 131, byte 2 is
// 262 & 0xff = 6, and byte 1024 is 1 rather than 0 again, so a block copied twice or in the wrong
// place changes the content.
std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 997) & 0xff);
  return bytes;
}

// Folds the return code, the digest and its terminator into one string, so a single comparison
// covers all three. The '#' fill makes a missing NUL visible: strnlen stops at 33 bytes, and the
// added suffix then spoils the match with a digest.
std::string md5_of(const std::string &path) {
  char out[33];
  std::memset(out, '#', sizeof out);
  if (get_file_md5(path.c_str(), out) != 0) return "failed";
  return std::string(out, strnlen(out, sizeof out)) + (out[32] == '\0' ? "" : " (no terminator)");
}

TEST_F(FileUtilsTest, Md5MatchesTheRfc1321Suite) {
  struct Case {
    const char *message;
    const char *digest;
  };
  // The 62-character message leaves no room in its 64-byte MD5 block for the padding and length
  // (62 + 9 = 71), and the 80-digit one is longer than a block, so both take a second round.
  const Case suite[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case &c : suite) {
    SCOPED_TRACE(c.message);
    write_file(at("/data/etc/m"), c.message);
    EXPECT_EQ(md5_of(at("/data/etc/m")), c.digest);
  }
}

TEST_F(FileUtilsTest, Md5MatchesMd5sumOnFilesLargerThanABlock) {
  // 65537 leaves a tail of one byte after 64 KiB; 300000 is four such stretches and 37856 bytes
  // more.
  for (std::size_t size : {1024u, 65536u, 65537u, 300000u}) {
    SCOPED_TRACE(size);
    write_file(at("/data/etc/big"), pattern(size));
    // md5sum prints the 32 hex digits first and the file name after them, hence the substr below.
    // The assertion comes first because an empty optional must not be dereferenced.
    std::optional<std::string> md5sum = run_tool({"md5sum", at("/data/etc/big")});
    ASSERT_TRUE(md5sum.has_value());
    EXPECT_EQ(md5_of(at("/data/etc/big")), md5sum->substr(0, 32));
  }
}

TEST_F(FileUtilsTest, Md5FailuresLeaveTheOutputAlone) {
  // An empty path, a name that does not exist, and a directory, which exists but has no bytes to
  // digest.
  for (const std::string &path : {std::string(), at("/data/etc/missing"), at("/data/etc")}) {
    SCOPED_TRACE(path);
    char out[33];
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(get_file_md5(path.c_str(), out), -1);
    for (char c : out) ASSERT_EQ(c, '#');
  }
  char out[33];
  EXPECT_EQ(get_file_md5(nullptr, out), -1);
}

TEST_F(FileUtilsTest, HexToStr) {
  const unsigned char bytes[] = {0x00, 0xAB, 0x10};
  struct Case {
    int len, size;
    int result;
    const char *text;  // the buffer afterwards, up to its first NUL
  };
  // The text needs 2 * len + 1 bytes: three bytes fit in 7 but not in 6, and a refusal leaves the
  // buffer as it was. Length 0 with room for one byte succeeds, yet writes nothing, not even a
  // NUL, so the hashes remain.
  const Case cases[] = {
      {3, 7, 0, "00ab10"},   {3, 64, 0, "00ab10"},   {3, 6, -1, "########"},   {1, 3, 0, "00"},
      {0, 1, 0, "########"}, {0, 0, -1, "########"}, {-1, 64, -1, "########"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.len) + " into " + std::to_string(c.size));
    char out[9] = "########";
    EXPECT_EQ(hex_to_str(bytes, c.len, out, c.size), c.result);
    EXPECT_STREQ(out, c.text);
  }
  char out[9] = "########";
  EXPECT_EQ(hex_to_str(nullptr, 1, out, 9), -1);
  EXPECT_EQ(hex_to_str(bytes, 1, nullptr, 9), -1);
  EXPECT_STREQ(out, "########");
}

TEST_F(FileUtilsTest, CopyIsIdentical) {
  // Empty, one block, exact multiples, and sizes just past a block.
  for (std::size_t size : {0u, 1u, 1024u, 2048u, 65536u, 65537u, 200000u}) {
    SCOPED_TRACE(size);
    const std::string data = pattern(size);
    write_file(at("/data/etc/src"), data);
    // Longer than the largest source, 200000 bytes, so a copy that did not cut the old file would
    // leave a tail of 'z' and fail the comparison.
    write_file(at("/data/etc/dst"), std::string(300000, 'z'));  // an older, longer file is replaced whole
    ASSERT_EQ(fips_copyfile(at("/data/etc/src").c_str(), at("/data/etc/dst").c_str()), 0);
    EXPECT_EQ(read_file(at("/data/etc/dst")), data);
    EXPECT_EQ(read_file(at("/data/etc/src")), data);
  }
}

TEST_F(FileUtilsTest, CopyFailures) {
  const std::string data = pattern(5000);
  write_file(at("/data/etc/src"), data);
  const std::string src = at("/data/etc/src");

  // Has to come before anything could create dst: the next check shows that a missing source
  // leaves no empty destination behind.
  EXPECT_EQ(fips_copyfile(at("/data/etc/missing").c_str(), at("/data/etc/dst").c_str()), -1);
  EXPECT_FALSE(file_exists(at("/data/etc/dst")));

  EXPECT_EQ(fips_copyfile(src.c_str(), at("/data/no-such-dir/dst").c_str()), -1);
  EXPECT_EQ(fips_copyfile(src.c_str(), at("/data/etc").c_str()), -1);  // a directory is no destination
  EXPECT_EQ(fips_copyfile(at("/data/etc").c_str(), at("/data/etc/dst").c_str()), -1);
  EXPECT_EQ(fips_copyfile(nullptr, src.c_str()), -1);
  EXPECT_EQ(fips_copyfile(src.c_str(), nullptr), -1);

  // Onto itself, directly or through a link: refused, and the file keeps its content.
  fs::create_symlink(src, at("/data/etc/alias"));
  EXPECT_EQ(fips_copyfile(src.c_str(), src.c_str()), -1);
  // The link has another path but leads to the same file, so comparing names would not be enough;
  // opening it for truncation would empty the source before it was read.
  EXPECT_EQ(fips_copyfile(src.c_str(), at("/data/etc/alias").c_str()), -1);
  EXPECT_EQ(read_file(src), data);

  // A full device is an unwritable destination that even root meets.
  if (file_exists("/dev/full")) {
    EXPECT_EQ(fips_copyfile(src.c_str(), "/dev/full"), -1);
  }
}

// A destination that takes only part of the file, here through a file size
// limit (a full device would already refuse to be truncated): the short write
// is the failure.
TEST_F(FileUtilsTest, CopyFailsOnAShortWrite) {
  // Written before the limit is lowered, since 5000 bytes would not fit under it either.
  write_file(at("/data/etc/src"), pattern(5000));
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit limited = saved;
  // Only the soft limit goes down. The hard one keeps its value, so the process may raise the soft
  // limit again without privileges.
  limited.rlim_cur = 4096;
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);  // the write fails instead of ending the process
  int limit_set = ::setrlimit(RLIMIT_FSIZE, &limited);
  // The result is kept and judged only after the limit and the handler are back: a failing ASSERT
  // returns from the test at once and would leave both changed for the tests that follow.
  int result = fips_copyfile(at("/data/etc/src").c_str(), at("/data/etc/dst").c_str());
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);
  ASSERT_EQ(limit_set, 0);
  EXPECT_EQ(result, -1);
  // The first 4096 of the 5000 bytes arrived and the last 904 were refused. The partial
  // destination stays in place, so a caller has to go by the return value, not by the file's
  // existence.
  EXPECT_EQ(read_file(at("/data/etc/dst")).size(), 4096u);
}

// A copy is done only once the destination is on storage and closed: a sync or
// a close that fails (an I/O error that the file system reports only then)
// fails the copy, though every byte was written.
TEST_F(FileUtilsTest, CopyFailsWhenTheDestinationCannotBeSyncedOrClosed) {
  write_file(at("/data/etc/src"), pattern(5000));
  for (FailingCall::Call call : {FailingCall::kFsync, FailingCall::kClose}) {
    SCOPED_TRACE(call == FailingCall::kFsync ? "fsync" : "close");
    FailingCall fault(call, at("/data/etc/dst"), EIO);
    EXPECT_EQ(fips_copyfile(at("/data/etc/src").c_str(), at("/data/etc/dst").c_str()), -1);
    EXPECT_TRUE(fault.hit());
  }
}

// What cannot be read as a file is refused before the destination is opened:
// the destination keeps its content, and a FIFO on either side hangs nothing.
TEST_F(FileUtilsTest, SourceIsCheckedBeforeTheDestination) {
  const std::string dst = at("/data/etc/dst");
  ASSERT_EQ(::mkfifo(at("/data/etc/pipe").c_str(), 0600), 0);
  // The pipe has no writer, so a plain blocking open would wait for one. /dev/null reads as an
  // empty file, so without a check of the file type it would pass for a successful copy of
  // nothing.
  for (const std::string &source : {at("/data/etc"), at("/data/etc/pipe"), std::string("/dev/null")}) {
    SCOPED_TRACE(source);
    write_file(dst, "old content");
    EXPECT_EQ(fips_copyfile(source.c_str(), dst.c_str()), -1);
    EXPECT_EQ(read_file(dst), "old content");
    EXPECT_EQ(md5_of(source), "failed");
  }
  write_file(at("/data/etc/src"), "x");
  // Here the pipe is the destination and has no reader, so a blocking open for writing would wait
  // as well.
  EXPECT_EQ(fips_copyfile(at("/data/etc/src").c_str(), at("/data/etc/pipe").c_str()), -1);
  // Root is not held back by permission bits, so the unreadable source means something only under
  // an ordinary user.
  as_ordinary_user([this, &dst] {
    write_file(dst, "old content");
    fs::permissions(at("/data/etc/src"), fs::perms::none);
    EXPECT_EQ(fips_copyfile(at("/data/etc/src").c_str(), dst.c_str()), -1);
    EXPECT_EQ(read_file(dst), "old content");
  });
}

TEST_F(FileUtilsTest, CopyIntoReadOnlyDirectoryFails) {
  write_file(at("/data/etc/src"), "x");
  fs::create_directories(at("/data/ro"));
  as_ordinary_user([this] {
    // Read and search permission without write: names in the directory can still be looked up, so
    // the check for dst works, but no new entry can be made.
    fs::permissions(at("/data/ro"), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(fips_copyfile(at("/data/etc/src").c_str(), at("/data/ro/dst").c_str()), -1);
    EXPECT_FALSE(file_exists(at("/data/ro/dst")));
    EXPECT_EQ(read_file(at("/data/etc/src")), "x");
  });
}

}  // namespace
