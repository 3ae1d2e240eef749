// The tree digest read ahead by a pool of readers against the walk that reads
// every file itself: the same bytes in the same order, the same failures, and
// nothing left open or running after either.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "integrity/keyed_digest.h"
#include "integrity/read_ahead.h"
#include "integrity/tree_walk.h"
#include "tests/integrity/reference.h"
#include "tests/support/fixture.h"
#include "util/io.h"

namespace {

namespace fs = std::filesystem;

// No readers, one, and more than the machine may have cores.
const std::vector<std::size_t> kReaders = {0, 1, 3, 8, 16};

class TreeWalkTest : public FipsTest {
 protected:
  std::string tree(const std::string &relative = "") const { return at("/data/config/") + relative; }
  void put(const std::string &relative, const std::string &content) const {
    fs::create_directories(fs::path(tree(relative)).parent_path());
    write_file(tree(relative), content);
  }

  // The digest in hex, or "failed".
  std::string digest(std::size_t readers) const {
    fips::UniqueFd root = fips::open_fixed("/", O_PATH | O_DIRECTORY);
    fips::KeyedDigest keyed;
    unsigned char out[fips::kDigestSize];
    if (!root || !keyed || fips::feed_tree(root.get(), "data/config", keyed, readers) != 0 ||
        !keyed.finish(out))
      return "failed";
    return to_hex(out, sizeof out);
  }

  // Many directories of many files, sizes from empty to several read-ahead
  // buffers, links among them; the expected stream of bytes in walk order.
  std::string put_many_files() const {
    std::mt19937 random(12);
    std::string expected;
    for (int d = 0; d < 12; ++d) {
      const std::string dir = std::string(d < 10 ? "d0" : "d") + std::to_string(d) + "/";
      for (int f = 0; f < 150; ++f) {
        // Zero-padded, so the walk's byte order is the order made here.
        const std::string name = dir + "f" +
                                 std::string(f < 10    ? "00"
                                             : f < 100 ? "0"
                                                       : "") +
                                 std::to_string(f);
        std::size_t size = random() % 2048;
        if (f % 37 == 0) size = fips::kReadAheadBytes * (1 + f % 3) + random() % 1000;
        if (f % 50 == 7) size = fips::kReadAheadBytes;
        std::string content(size, '\0');
        for (char &c : content) c = static_cast<char>(random());
        put(name, content);
        expected += content;
      }
    }
    // A link to a file of the tree, walked last: its target counted again.
    fs::create_symlink("d00/f001", tree("e-link"));
    expected += read_file(tree("d00/f001"));
    return expected;
  }
};

TEST_F(TreeWalkTest, ManyFilesDigestAlikeWithAnyNumberOfReaders) {
  const std::string expected = reference_hmac(put_many_files());
  for (std::size_t readers : kReaders) {
    SCOPED_TRACE(readers);
    EXPECT_EQ(digest(readers), expected);
  }
}

// A fault anywhere in the walk fails it with readers as without, with files
// still being read ahead behind it; the fixture sees every descriptor closed.
TEST_F(TreeWalkTest, FailuresMidWalkFailAlike) {
  const auto pipe = [](const std::string &path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); };
  const auto link_to = [](const char *target) {
    return [target](const std::string &path) { fs::create_symlink(target, path); };
  };
  struct Case {
    const char *name;
    const char *entry;
    std::function<void(const std::string &)> make;
  };
  const std::vector<Case> cases = {
      {"a pipe among the files", "d03/f070p", pipe},
      {"a link to nothing", "d05/f020l", link_to("gone")},
      {"a link back up the walk", "d06/f140l", link_to("..")},
      {"a pipe in the last place", "zz", pipe},
  };
  const std::string expected = reference_hmac(put_many_files());
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    c.make(tree(c.entry));
    for (std::size_t readers : kReaders) {
      SCOPED_TRACE(readers);
      EXPECT_EQ(digest(readers), "failed");
    }
    fs::remove(tree(c.entry));
    ASSERT_EQ(digest(8), expected);
  }
}

// Permissions hold only for an ordinary user: a file or a directory the walk
// cannot open halfway through.
TEST_F(TreeWalkTest, UnreadableEntriesMidWalkFailAlike) {
  put_many_files();
  as_ordinary_user([this] {
    for (const std::string &entry : {tree("d04/f100"), tree("d07")}) {
      SCOPED_TRACE(entry);
      fs::permissions(entry, fs::perms::none);
      for (std::size_t readers : kReaders) {
        SCOPED_TRACE(readers);
        EXPECT_EQ(digest(readers), "failed");
      }
      fs::permissions(entry, fs::perms::owner_all);
      EXPECT_NE(digest(8), "failed");
    }
  });
}

}  // namespace
