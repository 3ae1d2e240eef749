// SPDX-License-Identifier: Apache-2.0
// The seed key, the entropy-token setting and the saved PRNG state are each
// replaced whole: a new version is made beside the file, written, forced to
// storage, closed, renamed over it, and the directory forced to storage. A
// failure or a kill at any of these steps leaves the old file or the new one,
// with its content and permissions, never a part; a failure leaves no new
// version behind, and what a kill leaves the next replacement removes.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fips/fips.h"
#include "tests/support/failing_calls.h"
#include "tests/support/fixture.h"

namespace {

namespace fs = std::filesystem;

// One of the three files and the operation that replaces it.
struct WholeFile {
  const char *name;
  const char *fixed;
  const char *leaf;
  mode_t mode;  // of the new file, before the umask
  std::string old_content;
  // Replaces the file; true when the operation reported success.
  std::function<bool()> replace;
  // Whether `content` is what the operation writes.
  std::function<bool(const std::string &)> is_new;
  // A failure once the new version is made leaves no file: a seed key that
  // could not be written is removed.
  bool failure_leaves_none;
};

// The steps of a replacement, in the order it takes them.
struct Step {
  const char *name;
  FailingCall::Call call;
  bool on_new_version;  // else on the file's name, or its directory for the sync
  bool renamed;         // whether the rename is behind it
};
constexpr Step kSteps[] = {
    {"making the new version", FailingCall::kOpenat, true, false},
    {"writing it", FailingCall::kWrite, true, false},
    {"forcing it to storage", FailingCall::kFsync, true, false},
    {"closing it", FailingCall::kClose, true, false},
    {"renaming it over the file", FailingCall::kRenameat, false, false},
    {"forcing the directory to storage", FailingCall::kFsync, false, true},
};

class WholeFilesTest : public FipsTest {
 protected:
  void SetUp() override {
    FipsTest::SetUp();
    rec::add_admin("admin", "SH2pw");
    rec::add_interface("port1", true);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    umask_ = mask;
  }

  std::vector<WholeFile> files() {
    const std::string seed(16, '\x42');
    return {
        {"the seed key", "/data/etc/fips_sys", "fips_sys", 0600, std::string(64, 'o'),
         [this, seed] {
           return fips_enable(reinterpret_cast<const unsigned char *>(seed.data()), 16, 1, &settings_) == 0;
         },
         [seed](const std::string &content) { return content == seed; }, true},
        {"the token setting", "/data/etc/entropy_token.dat", "entropy_token.dat", 0666, "1766400000,4",
         [] { return fips_entropy_token_set(FIPS_ENTROPY_TOKEN_NOT_USED) == 0; },
         [](const std::string &content) { return content.ends_with(",2") && content != "1766400000,2"; },
         false},
        {"the PRNG state", "/data/etc/prng_state", "prng_state", 0600, std::string(32, 'o'),
         [this] {
           platform().messages.clear();
           init_seeds_prng(nullptr);
           return platform().messages.empty() || platform().messages.back() != "Failed to save PRNG state\n";
         },
         [](const std::string &content) { return content == std::string(32, '\x5a'); }, false},
    };
  }

  void prepare(const WholeFile &file) {
    platform().fips_mode = 0;
    platform().entropy_token = FIPS_ENTROPY_TOKEN_NOT_USED;
    platform().random_source = [](unsigned char *buffer, int length) { std::memset(buffer, 0x5a, length); };
    fs::remove(at(file.fixed));
    write_file(at(file.fixed), file.old_content);
    fs::permissions(at(file.fixed), static_cast<fs::perms>(file.mode & ~umask_));
  }

  std::string armed_path(const WholeFile &file, const Step &step) const {
    if (step.on_new_version) return at("/data/etc/.") + file.leaf + ".*";
    return step.renamed ? at("/data/etc") : at(file.fixed);
  }

  void expect_old(const WholeFile &file) {
    ASSERT_TRUE(file_exists(at(file.fixed)));
    EXPECT_EQ(read_file(at(file.fixed)), file.old_content);
    EXPECT_EQ(file_mode(at(file.fixed)), static_cast<int>(file.mode & ~umask_));
  }
  void expect_new(const WholeFile &file) {
    ASSERT_TRUE(file_exists(at(file.fixed)));
    EXPECT_TRUE(file.is_new(read_file(at(file.fixed)))) << read_file(at(file.fixed));
    EXPECT_EQ(file_mode(at(file.fixed)), static_cast<int>(file.mode & ~umask_));
  }
  // The new versions of `leaf` in /data/etc.
  std::string new_versions(const WholeFile &file) {
    std::string found;
    const std::string stem = std::string(".") + file.leaf + ".";
    for (const auto &entry : fs::directory_iterator(at("/data/etc")))
      if (entry.path().filename().string().starts_with(stem)) found += entry.path().filename().string() + " ";
    return found;
  }

  fips_cc_settings settings_{0, 60, 0};
  mode_t umask_ = 022;
};

TEST_F(WholeFilesTest, FailureAtAnyStepLeavesTheOldFileOrNone) {
  for (const WholeFile &file : files()) {
    for (const Step &step : kSteps) {
      SCOPED_TRACE(std::string(file.name) + ", " + step.name);
      prepare(file);
      {
        FailingCall fault(step.call, armed_path(file, step), EIO);
        EXPECT_FALSE(file.replace());
        EXPECT_TRUE(fault.hit());
      }
      if (file.failure_leaves_none && step.call != FailingCall::kOpenat) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(at(file.fixed))));
      } else if (step.renamed) {
        expect_new(file);
      } else {
        expect_old(file);
      }
      EXPECT_EQ(new_versions(file), "");
    }
  }
}

TEST_F(WholeFilesTest, KillAtAnyStepLeavesTheOldFileOrTheNew) {
  for (const WholeFile &file : files()) {
    for (const Step &step : kSteps) {
      SCOPED_TRACE(std::string(file.name) + ", " + step.name);
      prepare(file);
      ASSERT_TRUE(FailingCall::killed_at(step.call, armed_path(file, step), 1, [&] { file.replace(); }));
      if (step.renamed) {
        expect_new(file);
      } else {
        expect_old(file);
      }
      // What the killed writer left goes with the next replacement.
      prepare(file);
      EXPECT_TRUE(file.replace());
      expect_new(file);
      EXPECT_EQ(new_versions(file), "");
    }
  }
}

// A new version of the seed key that a killed enable left holds the key: disable
// wipes it (seen through a second link to it) and removes it with the key.
TEST_F(WholeFilesTest, DisableWipesTheKeyAKilledEnableLeftBeside) {
  const WholeFile key = files().front();
  prepare(key);
  ASSERT_TRUE(FailingCall::killed_at(FailingCall::kRenameat, at(key.fixed), 1, [&] { key.replace(); }));
  const std::string left = new_versions(key);
  ASSERT_NE(left, "");
  const std::string witness = at("/data/etc/witness");
  fs::create_hard_link(at("/data/etc/") + left.substr(0, left.size() - 1), witness);
  ASSERT_TRUE(key.is_new(read_file(witness)));
  EXPECT_EQ(fips_disable(), 0);
  EXPECT_EQ(new_versions(key), "");
  EXPECT_FALSE(file_exists(at(key.fixed)));
  EXPECT_EQ(read_file(witness), std::string(16, '\0'));
}

// The seal is key material that disable wipes too: a new seal that a killed
// seal-config left beside it goes with it, wiped.
TEST_F(WholeFilesTest, DisableWipesTheSealAKilledSealLeftBeside) {
  const pid_t gone = ::fork();
  if (gone == 0) std::_Exit(0);
  ASSERT_GT(gone, 0);
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  const std::string left = at("/data/etc/.fips_vpn_cfg_hashs.dat.") + std::to_string(gone) + ".1";
  const std::string witness = at("/data/etc/witness");
  write_file(left, std::string(32, 's'));
  fs::create_hard_link(left, witness);
  EXPECT_EQ(fips_disable(), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(left)));
  EXPECT_EQ(read_file(witness), std::string(32, '\0'));
}

// The seed key and the PRNG state are secrets: whatever version of one the
// library lets go of (a killed writer's new version that the next replacement
// removes, its own new version after a failed rename, an old key that a failed
// enable removes) is wiped first, as seen through a second link to it.
TEST_F(WholeFilesTest, SecretsAreWipedBeforeTheyAreLetGo) {
  const std::vector<WholeFile> all = files();
  for (const WholeFile &file : {all[0], all[2]}) {
    SCOPED_TRACE(file.name);
    const std::string witness = at("/data/etc/witness");
    const auto link_new_version = [&] {
      const std::string left = new_versions(file);
      ASSERT_NE(left, "");
      fs::create_hard_link(at("/data/etc/") + left.substr(0, left.size() - 1), witness);
    };
    const std::size_t new_size = std::string(file.leaf) == "fips_sys" ? 16 : 32;

    prepare(file);
    ASSERT_TRUE(FailingCall::killed_at(FailingCall::kRenameat, at(file.fixed), 1, [&] { file.replace(); }));
    link_new_version();
    ASSERT_TRUE(file.is_new(read_file(witness)));
    EXPECT_TRUE(file.replace());
    EXPECT_EQ(new_versions(file), "");
    EXPECT_EQ(read_file(witness), std::string(new_size, '\0')) << "a killed writer's new version";
    fs::remove(witness);

    // A directory swapped in at the name just before the rename refuses it.
    prepare(file);
    {
      FailingCall swap(FailingCall::kRenameat, at(file.fixed), [&] {
        link_new_version();
        fs::remove(at(file.fixed));
        fs::create_directory(at(file.fixed));
      });
      EXPECT_FALSE(file.replace());
    }
    EXPECT_EQ(new_versions(file), "");
    EXPECT_EQ(read_file(witness), std::string(new_size, '\0')) << "a new version whose rename failed";
    fs::remove(witness);
    fs::remove_all(at(file.fixed));
  }

  const WholeFile key = all[0];
  prepare(key);
  const std::string witness = at("/data/etc/witness");
  fs::create_hard_link(at(key.fixed), witness);
  {
    FailingCall fault(FailingCall::kRenameat, at(key.fixed), EIO);
    EXPECT_FALSE(key.replace());
  }
  EXPECT_FALSE(file_exists(at(key.fixed)));
  EXPECT_EQ(read_file(witness), std::string(key.old_content.size(), '\0'))
      << "the old key a failed enable removed";
}

// A secret's old version, which the rename leaves to the file system, is zeroed
// once the new one is known to stay; seen through a descriptor held open on it,
// as no name leads to it. Where the directory could not be forced to storage, a
// power cut may bring the old name back: the old version is left as it was.
TEST_F(WholeFilesTest, ASecretsOldVersionIsZeroedOnceTheNewOneStays) {
  const std::vector<WholeFile> all = files();
  for (const WholeFile &file : {all[0], all[2]}) {
    SCOPED_TRACE(file.name);
    for (const bool synced : {true, false}) {
      prepare(file);
      const int old = ::open(at(file.fixed).c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(old, 0);
      {
        FailingCall no_sync(FailingCall::kFsync, synced ? at("/nowhere") : at("/data/etc"), EIO);
        file.replace();
      }
      std::string seen(file.old_content.size(), 'x');
      EXPECT_EQ(::pread(old, seen.data(), seen.size(), 0), static_cast<ssize_t>(seen.size()));
      EXPECT_EQ(seen, synced ? std::string(seen.size(), '\0') : file.old_content) << "synced " << synced;
      ::close(old);
    }
  }
}

// Rewritten in place, the token setting kept the permissions its file had;
// replaced whole, it keeps them too (the seed key and the PRNG state are
// always their owner's alone).
TEST_F(WholeFilesTest, TheTokenSettingKeepsItsFilesPermissions) {
  const WholeFile token = files()[1];
  for (const auto perms : {fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
                           fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                               fs::perms::group_write | fs::perms::others_read | fs::perms::others_write}) {
    prepare(token);
    fs::permissions(at(token.fixed), perms);
    EXPECT_TRUE(token.replace());
    EXPECT_EQ(fs::status(at(token.fixed)).permissions(), perms);
  }
}

// Only a regular file or nothing is replaced: a link, a FIFO or a directory at
// the name stays as it is, and its target is never written.
TEST_F(WholeFilesTest, WhatIsNoRegularFileIsNotReplaced) {
  for (const WholeFile &file : files()) {
    SCOPED_TRACE(file.name);
    prepare(file);
    fs::remove(at(file.fixed));
    write_file(at("/data/etc/target"), "target");
    fs::create_symlink("target", at(file.fixed));
    EXPECT_FALSE(file.replace());
    EXPECT_TRUE(fs::is_symlink(at(file.fixed)));
    EXPECT_EQ(read_file(at("/data/etc/target")), "target");
    fs::remove(at(file.fixed));
    ASSERT_EQ(::mkfifo(at(file.fixed).c_str(), 0600), 0);
    EXPECT_FALSE(file.replace());
    EXPECT_TRUE(fs::is_fifo(at(file.fixed)));
    fs::remove(at(file.fixed));
    EXPECT_EQ(new_versions(file), "");
  }
}

}  // namespace
