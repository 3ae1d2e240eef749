// SPDX-License-Identifier: Apache-2.0
// The tree walk over many files gathered into blocks for the digest: the same
// bytes in the same order as the files joined, failures anywhere in the walk,
// and nothing left open after it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "integrity/file_stream.h"
#include "integrity/keyed_digest.h"
#include "integrity/tree_walk.h"
#include "tests/integrity/reference.h"
#include "tests/support/fixture.h"
#include "util/io.h"

namespace {

namespace fs = std::filesystem;

class TreeWalkTest : public FipsTest {
 protected:
  std::string tree(const std::string &relative = "") const { return at("/data/config/") + relative; }
  void put(const std::string &relative, const std::string &content) const {
    fs::create_directories(fs::path(tree(relative)).parent_path());
    write_file(tree(relative), content);
  }

  // The digest in hex, or "failed".
  std::string digest() const {
    fips::UniqueFd root = fips::open_file("/", {.flags = O_PATH | O_DIRECTORY, .options = fips::kFixedPath});
    fips::KeyedDigest keyed;
    unsigned char out[fips::kDigestSize];
    if (!root || !keyed || !fips::feed_tree(root.get(), "data/config", keyed) || !keyed.finish(out))
      return "failed";
    return to_hex(out, sizeof out);
  }

  // Many directories of many files, sizes from empty to several blocks, some
  // exactly a block, and a link to one of them; the expected stream of bytes
  // in walk order.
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
        if (f % 37 == 0) size = fips::kStreamBlockSize * (1 + f % 3) + random() % 1000;
        if (f % 50 == 7) size = fips::kStreamBlockSize;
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

TEST_F(TreeWalkTest, ManyFilesDigestAsTheirContentsJoined) {
  const std::string expected = reference_hmac(put_many_files());
  EXPECT_EQ(digest(), expected);
}

// A fault anywhere in the walk fails it, with bytes of earlier files still
// gathered for the digest; the fixture sees every descriptor closed.
TEST_F(TreeWalkTest, FailuresMidWalkFailTheDigest) {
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
    EXPECT_EQ(digest(), "failed");
    fs::remove(tree(c.entry));
    ASSERT_EQ(digest(), expected);
  }
}

// Permissions hold only for an ordinary user: a file or a directory the walk
// cannot open halfway through.
TEST_F(TreeWalkTest, UnreadableEntriesMidWalkFailTheDigest) {
  put_many_files();
  as_ordinary_user([this] {
    for (const std::string &entry : {tree("d04/f100"), tree("d07")}) {
      SCOPED_TRACE(entry);
      fs::permissions(entry, fs::perms::none);
      EXPECT_EQ(digest(), "failed");
      fs::permissions(entry, fs::perms::owner_all);
      EXPECT_NE(digest(), "failed");
    }
  });
}

}  // namespace
