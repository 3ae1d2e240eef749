// SPDX-License-Identifier: Apache-2.0
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "fips/integrity.h"
#include "tests/integrity/reference.h"
#include "tests/support/failing_calls.h"
#include "tests/support/fixture.h"
#include "tests/support/run_tool.h"

namespace {

namespace fs = std::filesystem;

class ConfigSealTest : public FipsTest {
 protected:
  void SetUp() override {
    FipsTest::SetUp();
    platform().fips_cc = 1;
  }

 public:  // for the cases' lambdas
  using FipsTest::at;
  std::string tree(const std::string &relative = "") const {
    return at("/data/config") + (relative.empty() ? "" : "/" + relative);
  }
  void put(const std::string &relative, const std::string &content) const {
    fs::create_directories(fs::path(tree(relative)).parent_path());
    write_file(tree(relative), content);
  }
  std::string contents(const std::vector<std::string> &files) const {
    std::string all;
    for (const std::string &file : files) all += read_file(tree(file));
    return all;
  }
  std::string seal() const { return read_file(at("/data/etc/fips_vpn_cfg_hashs.dat")); }

  // A tree with nested directories, hidden entries, empty files, files larger
  // than one read, and names whose byte order differs from a dictionary's.
  void put_sample_tree() const {
    put("a.conf", std::string(3000, 'a') + "end of a");
    put("B.conf", "config B\n");
    put("a-b", "dash");
    put("a/empty", "");
    put("a/nested/big", std::string(70000, 'n') + "tail");
    put("a/.secret", "hidden file");
    put(".git/config", "hidden directory");
    put(".hidden", "hidden");
    fs::create_directories(tree("z"));
  }
  // Its regular, visible files in walk order.
  const std::vector<std::string> kSampleOrder = {"B.conf", "a/empty", "a/nested/big", "a-b", "a.conf"};
};

TEST_F(ConfigSealTest, SealIsTheKeyedDigestOfTheFilesInWalkOrder) {
  put_sample_tree();
  ASSERT_EQ(fips_hash_vpn_cfg(7), 0);
  EXPECT_EQ(seal().size(), 32u);
  EXPECT_EQ(to_hex(seal()), reference_hmac(contents(kSampleOrder)));
  EXPECT_EQ(fips_check_vpn_cfg(0), 1);
}

// The walk order is byte order whatever locale the caller runs in; a dictionary
// collation would put "a" before "B" and change the seal.
TEST_F(ConfigSealTest, WalkOrderIgnoresTheLocale) {
  const std::string locales = root_ + "/locales";
  fs::create_directories(locales);
  if (!run_tool({"localedef", "-i", "en_US", "-f", "UTF-8", locales + "/en_US.UTF-8"}))
    GTEST_SKIP() << "no en_US locale can be built here";
  const char *old_path = std::getenv("LOCPATH");
  std::string saved_path = old_path != nullptr ? old_path : "";
  ::setenv("LOCPATH", locales.c_str(), 1);
  std::string saved_locale = std::setlocale(LC_ALL, nullptr);
  const char *set = std::setlocale(LC_ALL, "en_US.UTF-8");
  bool reorders = set != nullptr && std::strcoll("B.conf", "a.conf") > 0;
  put_sample_tree();
  int sealed = fips_hash_vpn_cfg(0);
  std::setlocale(LC_ALL, saved_locale.c_str());
  if (old_path != nullptr)
    ::setenv("LOCPATH", saved_path.c_str(), 1);
  else
    ::unsetenv("LOCPATH");
  if (!reorders) GTEST_SKIP() << "the built locale does not reorder the names";
  ASSERT_EQ(sealed, 0);
  EXPECT_EQ(to_hex(seal()), reference_hmac(contents(kSampleOrder)));
}

// What may change without breaking the seal, and what may not.
TEST_F(ConfigSealTest, CheckSeesContentChangesOnly) {
  struct Case {
    const char *what;
    std::function<void(ConfigSealTest &)> change;
    int expected;
  };
  const Case cases[] = {
      {"rename keeping the order", [](ConfigSealTest &t) { fs::rename(t.tree("a.conf"), t.tree("a.cong")); },
       1},
      {"permissions", [](ConfigSealTest &t) { fs::permissions(t.tree("B.conf"), fs::perms::owner_read); }, 1},
      {"content moved across adjacent files",
       [](ConfigSealTest &t) {
         write_file(t.tree("a-b"), "das");
         write_file(t.tree("a.conf"), "h" + std::string(3000, 'a') + "end of a");
       },
       1},
      {"hidden file added", [](ConfigSealTest &t) { t.put(".new", "x"); }, 1},
      {"hidden file changed", [](ConfigSealTest &t) { t.put("a/.secret", "changed"); }, 1},
      {"file under a hidden directory changed", [](ConfigSealTest &t) { t.put(".git/config", "changed"); },
       1},
      {"empty file added", [](ConfigSealTest &t) { t.put("m/empty", ""); }, 1},
      {"one byte changed deep in a large file",
       [](ConfigSealTest &t) {
         std::string big = read_file(t.tree("a/nested/big"));
         big[65537] = 'N';
         write_file(t.tree("a/nested/big"), big);
       },
       0},
      {"file added", [](ConfigSealTest &t) { t.put("m.conf", "x"); }, 0},
      {"file removed", [](ConfigSealTest &t) { fs::remove(t.tree("a-b")); }, 0},
      {"file moved to another place in the order",
       [](ConfigSealTest &t) { fs::rename(t.tree("B.conf"), t.tree("zz.conf")); }, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(tree());
    put_sample_tree();
    ASSERT_EQ(fips_hash_vpn_cfg(0), 0);
    c.change(*this);
    EXPECT_EQ(fips_check_vpn_cfg(0), c.expected);
  }
}

TEST_F(ConfigSealTest, CheckResultsBySealAndMode) {
  put_sample_tree();
  struct Case {
    const char *what;
    int fips_cc;
    std::function<void(ConfigSealTest &)> arrange;
    int force_fail;
    int expected;
  };
  auto no_seal = [](ConfigSealTest &t) { fs::remove(t.at("/data/etc/fips_vpn_cfg_hashs.dat")); };
  auto short_seal = [](ConfigSealTest &t) {
    ASSERT_EQ(fips_hash_vpn_cfg(0), 0);
    write_file(t.at("/data/etc/fips_vpn_cfg_hashs.dat"), t.seal().substr(0, 31));
  };
  auto good_seal = [](ConfigSealTest &) { ASSERT_EQ(fips_hash_vpn_cfg(0), 0); };
  const Case cases[] = {
      {"mode off, no seal", 0, no_seal, 0, 1}, {"mode off, forced", 0, no_seal, 1, 1},
      {"good seal", 1, good_seal, 0, 1},       {"good seal, forced", 1, good_seal, 1, 0},
      {"31-byte seal", 1, short_seal, 0, -1},  {"31-byte seal, forced", 1, short_seal, 1, 0},
      {"no seal", 1, no_seal, 0, -1},          {"no seal, forced", 1, no_seal, 1, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange(*this);
    platform().fips_cc = c.fips_cc;
    EXPECT_EQ(fips_check_vpn_cfg(c.force_fail), c.expected);
  }
}

TEST_F(ConfigSealTest, MissingTreeSealsTheEmptyInput) {
  ASSERT_EQ(fips_hash_vpn_cfg(0), 0);
  // HMAC of the empty message under the tests' key, computed outside the library.
  EXPECT_EQ(to_hex(seal()), "7fecc7988bb6adbda2df017b9e217c4d2a99fcac8626a23ba52de72356f8f112");
  EXPECT_EQ(fips_check_vpn_cfg(0), 1);
}

// Only a tree that is not there at all digests as nothing: a /data/config
// that is a file is no tree, and neither seals nor checks.
TEST_F(ConfigSealTest, TreeThatIsAFileFails) {
  write_file(tree(), "config system global\nend\n");
  EXPECT_EQ(fips_hash_vpn_cfg(0), -1);
  EXPECT_EQ(seal(), "");
  EXPECT_EQ(fips_check_vpn_cfg(0), -1);
}

// Links are followed wherever they lead on the unit, the unit's root standing
// for "/"; a link to nothing or back up the walk cannot be sealed, and a failed
// seal leaves the seal empty.
TEST_F(ConfigSealTest, LinksAreFollowedOnTheUnitOnly) {
  write_file(at("/data/etc/secret"), "outside the tree");
  // The secret's own name on the machine: it exists there, but not below the unit's root.
  const std::string machine_path = at("/data/etc/secret");
  struct Case {
    const char *what;
    std::string target;
    bool seals;
  };
  const Case cases[] = {
      {"out of the tree", "../../etc/secret", true},
      {"absolute, on the unit", "/data/etc/secret", true},
      {"up past the root", "../../../../../../data/etc/secret", true},
      {"absolute, only on the machine", machine_path, false},
      {"loop to an ancestor", "../..", false},
      {"loop to itself", "out", false},
      {"dangling", "nothing-here", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(tree());
    put_sample_tree();
    fs::create_directories(tree("vpn"));
    fs::create_symlink(c.target, tree("vpn/out"));
    write_file(at("/data/etc/fips_vpn_cfg_hashs.dat"), std::string(32, 'o'));
    if (c.seals) {
      ASSERT_EQ(fips_hash_vpn_cfg(0), 0);
      EXPECT_EQ(to_hex(seal()), reference_hmac(contents(kSampleOrder) + "outside the tree"));
      EXPECT_EQ(fips_check_vpn_cfg(0), 1);
    } else {
      EXPECT_EQ(fips_hash_vpn_cfg(0), -1);
      EXPECT_EQ(seal(), "");
      EXPECT_EQ(fips_check_vpn_cfg(0), -1);
    }
  }
}

// The tree itself may be a link; an absolute one names the unit's files too.
TEST_F(ConfigSealTest, TreeThatIsALinkIsFoundOnTheUnit) {
  for (const char *target : {"/data/etc/config-store", "etc/config-store"}) {
    SCOPED_TRACE(target);
    fs::remove(tree());
    fs::remove_all(at("/data/etc/config-store"));
    fs::create_directories(at("/data/etc/config-store/vpn"));
    write_file(at("/data/etc/config-store/vpn/tunnels.conf"), "tunnel on the unit\n");
    fs::create_symlink(target, tree());
    ASSERT_EQ(fips_hash_vpn_cfg(0), 0);
    EXPECT_EQ(to_hex(seal()), reference_hmac("tunnel on the unit\n"));
    EXPECT_EQ(fips_check_vpn_cfg(0), 1);
  }
}

TEST_F(ConfigSealTest, LinksInsideTheTreeCountTheirTarget) {
  put_sample_tree();
  fs::create_symlink("../B.conf", tree("a/link-to-file"));  // walked inside "a", after "empty"
  fs::create_symlink("a/nested", tree("nested-again"));     // a directory reached twice
  ASSERT_EQ(fips_hash_vpn_cfg(0), 0);
  EXPECT_EQ(to_hex(seal()), reference_hmac(contents({"B.conf", "a/empty", "B.conf", "a/nested/big", "a-b",
                                                     "a.conf", "a/nested/big"})));
}

TEST_F(ConfigSealTest, SpecialFilesFailWithoutBlocking) {
  put_sample_tree();
  ASSERT_EQ(::mkfifo(tree("a/pipe").c_str(), 0600), 0);
  EXPECT_EQ(fips_hash_vpn_cfg(0), -1);
  EXPECT_EQ(fips_check_vpn_cfg(0), -1);
}

// Paths well beyond a short buffer are walked in full; a path too long for any
// buffer fails instead of being looked up under a cut name.
TEST_F(ConfigSealTest, LongPathsAreWalkedWholeOrRefused) {
  const std::string name(200, 'd');
  put(name + "/" + name + "/f", "deep content");
  ASSERT_EQ(fips_hash_vpn_cfg(0), 0);
  EXPECT_EQ(to_hex(seal()), reference_hmac("deep content"));

  // 20 levels of 200 characters go past PATH_MAX; built and removed beside
  // their descriptors, since no single path reaches them.
  const std::string level(200, 'e');
  std::vector<int> levels{::open(tree(name).c_str(), O_RDONLY | O_DIRECTORY)};
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(::mkdirat(levels.back(), level.c_str(), 0700), 0);
    levels.push_back(::openat(levels.back(), level.c_str(), O_RDONLY | O_DIRECTORY));
    ASSERT_GE(levels.back(), 0);
  }
  int file = ::openat(levels.back(), "f", O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(file, 0);
  ASSERT_EQ(::write(file, "x", 1), 1);
  ::close(file);

  EXPECT_EQ(fips_hash_vpn_cfg(0), -1);

  ::unlinkat(levels.back(), "f", 0);
  for (std::size_t i = levels.size() - 1; i > 0; --i) {
    ::close(levels[i]);
    ::unlinkat(levels[i - 1], level.c_str(), AT_REMOVEDIR);
  }
  ::close(levels[0]);
}

TEST_F(ConfigSealTest, UnreadableEntries) {
  put_sample_tree();
  as_ordinary_user([this] {
    ASSERT_EQ(fips_hash_vpn_cfg(0), 0);
    // A directory the walk cannot list would leave its files out of the seal
    // unnoticed: sealing and checking fail instead, and so does a tree whose
    // top cannot be listed.
    for (const std::string &dir : {tree("a/nested"), tree()}) {
      SCOPED_TRACE(dir);
      fs::permissions(dir, fs::perms::none);
      EXPECT_EQ(fips_check_vpn_cfg(0), -1);
      EXPECT_EQ(fips_hash_vpn_cfg(0), -1);
      fs::permissions(dir, fs::perms::owner_all);
      ASSERT_EQ(fips_hash_vpn_cfg(0), 0);
    }

    fs::permissions(tree("a.conf"), fs::perms::none);
    EXPECT_EQ(fips_hash_vpn_cfg(0), -1);
    EXPECT_EQ(fips_check_vpn_cfg(0), -1);
  });
}

// The seal is the unit's own: a link at it, or at data/etc, never leads to a
// file of the machine, and a FIFO in its place fails without a wait.
TEST_F(ConfigSealTest, SealStaysInTheUnit) {
  put_sample_tree();
  const std::string seal_file = at("/data/etc/fips_vpn_cfg_hashs.dat");
  const std::string climb = "../../../" + fs::path(outside()).filename().string();
  for (const std::string &target : {outside("seal"), climb + "/seal"}) {
    SCOPED_TRACE(target);
    write_file(outside("seal"), "machine");
    fs::remove(seal_file);
    fs::create_symlink(target, seal_file);
    EXPECT_EQ(fips_check_vpn_cfg(0), -1);
    // The link itself is replaced by the new seal; what it pointed at is not touched.
    ASSERT_EQ(fips_hash_vpn_cfg(0), 0);
    EXPECT_FALSE(fs::is_symlink(seal_file));
    EXPECT_EQ(fips_check_vpn_cfg(0), 1);
    EXPECT_EQ(read_file(outside("seal")), "machine");
  }
  fs::remove(seal_file);
  ASSERT_EQ(::mkfifo(seal_file.c_str(), 0600), 0);
  EXPECT_EQ(fips_check_vpn_cfg(0), -1);

  fs::remove_all(at("/data/etc"));
  fs::create_directory_symlink(outside(), at("/data/etc"));
  EXPECT_EQ(fips_hash_vpn_cfg(0), -1);
  EXPECT_EQ(fs::directory_iterator(outside())->path().filename(), "seal");
  EXPECT_EQ(read_file(outside("seal")), "machine");
}

// Checks running beside a seal always find a whole seal, old or new: with the
// tree unchanged, every one of them matches.
TEST_F(ConfigSealTest, ChecksBesideASealSeeAWholeSeal) {
  put_sample_tree();
  ASSERT_EQ(fips_hash_vpn_cfg(0), 0);
  std::atomic<bool> sealing{true};
  std::atomic<int> mismatches{0};
  std::atomic<int> checks{0};
  std::thread checker([&] {
    while (sealing.load() || checks.load() < 50) {
      if (fips_check_vpn_cfg(0) != 1) mismatches.fetch_add(1);
      checks.fetch_add(1);
    }
  });
  for (int i = 0; i < 200; ++i) ASSERT_EQ(fips_hash_vpn_cfg(0), 0);
  sealing.store(false);
  checker.join();
  EXPECT_EQ(mismatches.load(), 0) << "of " << checks.load() << " checks";
  // No new version is left behind beside the seal.
  int entries = 0;
  for ([[maybe_unused]] const auto &entry : fs::directory_iterator(at("/data/etc"))) ++entries;
  EXPECT_EQ(entries, 1);
}

// The seal is created with the process's default creation mode, 0666 less
// the umask, also where it replaces an older one.
TEST_F(ConfigSealTest, SealTakesTheDefaultCreationMode) {
  put_sample_tree();
  const mode_t saved = ::umask(0);
  for (mode_t mask : {022, 027, 077, 0}) {
    SCOPED_TRACE(mask);
    ::umask(mask);
    EXPECT_EQ(fips_hash_vpn_cfg(0), 0);
    EXPECT_EQ(file_mode(at("/data/etc/fips_vpn_cfg_hashs.dat")), static_cast<int>(0666 & ~mask));
  }
  ::umask(saved);
  EXPECT_EQ(fips_check_vpn_cfg(0), 1);
}

// A seal that fails still replaces the old one, empty, so the old seal never
// passes for a tree that could not be sealed.
TEST_F(ConfigSealTest, FailedSealLeavesNoOldSeal) {
  put_sample_tree();
  ASSERT_EQ(fips_hash_vpn_cfg(0), 0);
  ASSERT_EQ(::mkfifo(tree("a/pipe").c_str(), 0600), 0);
  EXPECT_EQ(fips_hash_vpn_cfg(0), -1);
  EXPECT_EQ(seal(), "");
  fs::remove(tree("a/pipe"));
  EXPECT_EQ(fips_check_vpn_cfg(0), -1);
  {
    FileSizeLimit full(16);
    EXPECT_EQ(fips_hash_vpn_cfg(0), -1);
  }
  EXPECT_EQ(seal(), "");
}

// The new seal's name reaches storage with its directory: a seal whose
// directory could not be forced to storage may be lost on a power cut and is
// reported as failed.
TEST_F(ConfigSealTest, SealWhoseDirectoryIsNotOnStorageFails) {
  put_sample_tree();
  FailingCall fault(FailingCall::kFsync, at("/data/etc"), EIO);
  EXPECT_EQ(fips_hash_vpn_cfg(0), -1);
  EXPECT_TRUE(fault.hit());
}

// A plain file swapped for a link between the listing and its open is not
// followed: the seal fails rather than take in what the link leads to.
TEST_F(ConfigSealTest, LinkSwappedInAfterTheListingFailsTheSeal) {
  put_sample_tree();
  write_file(at("/data/etc/secret"), "outside the tree");
  {
    FailingCall swapped(FailingCall::kOpenat, tree("B.conf"), [this] {
      fs::remove(tree("B.conf"));
      fs::create_symlink("../etc/secret", tree("B.conf"));
    });
    EXPECT_EQ(fips_hash_vpn_cfg(0), -1);
    EXPECT_TRUE(swapped.hit());
  }
  EXPECT_EQ(seal(), "");
}

}  // namespace
