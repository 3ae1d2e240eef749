// SPDX-License-Identifier: Apache-2.0
#include "util/io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "tests/support/failing_calls.h"
#include "tests/support/fixture.h"

namespace {

namespace fs = std::filesystem;

class IoTest : public FipsTest {
 protected:
  void SetUp() override {
    FipsTest::SetUp();
    outside_ = outside();
    write_file(outside("f"), "machine");
  }

 public:  // for the cases' lambdas
  using FipsTest::at;
  std::string outside_;
  // The outside directory's name reached by climbing from the unit's data/etc.
  std::string climbing() const { return "../../../" + fs::path(outside_).filename().string(); }
  // The names in a directory of the unit, hidden ones included.
  static std::string names(const std::string &dir) {
    std::string all;
    for (const auto &entry : fs::directory_iterator(dir)) all += entry.path().filename().string() + " ";
    return all;
  }
};

std::string read_fd(int fd) {
  std::string all;
  char buffer[256];
  for (ssize_t n; (n = fips::read_some(fd, buffer, sizeof buffer)) > 0;) all.append(buffer, n);
  return all;
}

// Whatever a link in the unit says, the operations act on the unit's files: an
// absolute link names the unit's path, a climbing one stops at the unit's root.
TEST_F(IoTest, LinksInTheUnitNeverLeaveIt) {
  struct Case {
    const char *what;
    std::function<void(IoTest &)> arrange;
  };
  const Case cases[] = {
      {"file links to the machine's absolute path",
       [](IoTest &t) { fs::create_symlink(t.outside_ + "/f", t.at("/data/etc/f")); }},
      {"file link climbs out",
       [](IoTest &t) { fs::create_symlink(t.climbing() + "/f", t.at("/data/etc/f")); }},
      {"directory links to the machine's absolute path",
       [](IoTest &t) {
         fs::remove_all(t.at("/data/etc"));
         fs::create_directory_symlink(t.outside_, t.at("/data/etc"));
       }},
      {"directory link climbs out",
       [](IoTest &t) {
         fs::remove_all(t.at("/data/etc"));
         fs::create_directory_symlink("../" + t.climbing(), t.at("/data/etc"));
       }},
  };
  const std::function<void()> operations[] = {
      [] {
        fips::UniqueFd fd = fips::open_fixed("/data/etc/f", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd) {
          EXPECT_TRUE(fips::write_all(fd.get(), "unit", 4));
        }
      },
      [] {
        fips::UniqueFd fd = fips::open_fixed_regular("/data/etc/f", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd) {
          EXPECT_TRUE(fips::write_all(fd.get(), "unit", 4));
        }
      },
      [] { fips::remove_fixed("/data/etc/f"); },
      [] { fips::rename_fixed("/data/etc/f", "/data/etc/g"); },
      [] { fips::mkdir_fixed("/data/etc/d", 0700); },
      [] {
        fips::Replacement next("/data/etc/f", 0600);
        if (next) {
          EXPECT_TRUE(fips::write_all(next.fd(), "unit", 4) && next.commit());
        }
      },
  };
  for (const Case &c : cases) {
    int index = 0;
    for (const auto &operation : operations) {
      SCOPED_TRACE(std::string(c.what) + ", operation " + std::to_string(index++));
      fs::remove_all(at("/data"));
      fs::create_directories(at("/data/etc"));
      c.arrange(*this);
      operation();
      EXPECT_EQ(read_file(outside_ + "/f"), "machine");
      EXPECT_EQ(names(outside_), "f ");
    }
  }
}

TEST_F(IoTest, LinksWithinTheUnitAreFollowedThere) {
  fs::create_directories(at("/data/real"));
  write_file(at("/data/real/f"), "on the unit");
  fs::create_symlink("/data/real/f", at("/data/etc/f"));
  fips::UniqueFd fd = fips::open_fixed_regular("/data/etc/f", O_RDONLY);
  ASSERT_TRUE(fd);
  EXPECT_EQ(read_fd(fd.get()), "on the unit");
  fd.reset();

  fs::remove_all(at("/data/etc"));
  fs::create_directory_symlink("../../../../../data/real", at("/data/etc"));
  fips::Replacement next("/data/etc/f", 0600);
  ASSERT_TRUE(next);
  ASSERT_TRUE(fips::write_all(next.fd(), "replaced", 8));
  ASSERT_TRUE(next.commit());
  EXPECT_EQ(read_file(at("/data/real/f")), "replaced");
  EXPECT_TRUE(fips::mkdir_fixed("/data/etc/d", 0700));
  EXPECT_TRUE(fs::is_directory(at("/data/real/d")));
  EXPECT_TRUE(fips::rename_fixed("/data/etc/f", "/data/etc/g"));
  EXPECT_TRUE(fips::remove_fixed("/data/etc/g"));
  EXPECT_EQ(names(at("/data/real")), "d ");
}

// A FIFO, a device or a directory where a file is expected is refused at once,
// for fixed paths and for the caller's own; a FIFO without a partner would
// otherwise hang the open.
TEST_F(IoTest, OnlyRegularFilesOpenAsFiles) {
  ASSERT_EQ(::mkfifo(at("/data/etc/pipe").c_str(), 0600), 0);
  struct Case {
    const char *fixed;
    std::string given;
  };
  const Case cases[] = {
      {"/data/etc/pipe", at("/data/etc/pipe")},
      {"/data/etc", at("/data/etc")},
      {nullptr, "/dev/null"},
  };
  for (const Case &c : cases) {
    for (int flags : {O_RDONLY, O_WRONLY | O_TRUNC, O_RDWR | O_CREAT}) {
      SCOPED_TRACE(c.given + " flags " + std::to_string(flags));
      if (c.fixed != nullptr) {
        EXPECT_FALSE(fips::open_fixed_regular(c.fixed, flags, 0600));
      }
      EXPECT_FALSE(fips::open_regular(c.given.c_str(), flags, 0600));
    }
  }
  errno = 0;
  EXPECT_FALSE(fips::open_regular(at("/data/etc").c_str(), O_RDONLY));
  EXPECT_EQ(errno, EISDIR);
  EXPECT_FALSE(fips::open_regular(nullptr, O_RDONLY));
}

// A regular file opens as asked: truncated when asked, blocking, closed on exec.
TEST_F(IoTest, RegularFilesOpenAsAsked) {
  write_file(at("/data/etc/f"), "old content");
  for (bool fixed : {true, false}) {
    SCOPED_TRACE(fixed ? "fixed" : "given");
    write_file(at("/data/etc/f"), "old content");
    fips::UniqueFd fd = fixed ? fips::open_fixed_regular("/data/etc/f", O_WRONLY | O_TRUNC)
                              : fips::open_regular(at("/data/etc/f").c_str(), O_WRONLY | O_TRUNC);
    ASSERT_TRUE(fd);
    EXPECT_EQ(::fcntl(fd.get(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(::fcntl(fd.get(), F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_EQ(read_file(at("/data/etc/f")), "");
  }
}

// A rename anywhere on the machine while a path with ".." is resolved makes
// the kernel refuse that one resolution; it is tried again, and a file that
// is there is never reported missing for it.
TEST_F(IoTest, RenamesElsewhereDoNotFailAnOpen) {
  write_file(at("/data/etc/f"), "unit");
  fs::create_directories(at("/data/config"));
  write_file(outside("a"), "renamed back and forth");
  std::atomic<bool> renaming{true};
  std::thread renamer([this, &renaming] {
    const std::string a = outside("a"), b = outside("b");
    while (renaming.load()) {
      ::rename(a.c_str(), b.c_str());
      ::rename(b.c_str(), a.c_str());
    }
  });
  int failures = 0;
  for (int i = 0; i < 20000; ++i) {
    if (!fips::open_fixed("/data/config/../etc/f", O_PATH)) ++failures;
  }
  renaming.store(false);
  renamer.join();
  EXPECT_EQ(failures, 0);
}

// A mode given with a directory open is no creation and does not fail it.
TEST_F(IoTest, DirectoryOpensIgnoreAMode) {
  fips::UniqueFd root(::open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(root);
  EXPECT_TRUE(fips::open_in_root(root.get(), "data", O_RDONLY | O_DIRECTORY, 0700));
  EXPECT_TRUE(fips::open_fixed("/data/etc", O_RDONLY | O_DIRECTORY, 0700));
  EXPECT_TRUE(fips::open_fixed("/", O_PATH | O_DIRECTORY));
  EXPECT_FALSE(fips::open_fixed("data/etc", O_PATH | O_DIRECTORY));
}

// On the appliance the root is empty and fixed paths are the machine's own.
TEST_F(IoTest, EmptyRootUsesPathsAsTheyAre) {
  write_file(at("/data/etc/f"), "as it is");
  rec::reset("");
  fips::UniqueFd fd = fips::open_fixed_regular(at("/data/etc/f").c_str(), O_RDONLY);
  rec::reset(root_);
  ASSERT_TRUE(fd);
  EXPECT_EQ(read_fd(fd.get()), "as it is");
}

TEST_F(IoTest, ReplacementIsWholeOrNothing) {
  write_file(at("/data/etc/f"), "old");
  {
    fips::Replacement dropped("/data/etc/f", 0600);
    ASSERT_TRUE(dropped);
    ASSERT_TRUE(fips::write_all(dropped.fd(), "half", 4));
  }
  EXPECT_EQ(read_file(at("/data/etc/f")), "old");
  EXPECT_EQ(names(at("/data/etc")), "f ");

  // A link at the name is replaced itself; its target is left alone.
  write_file(at("/data/etc/target"), "target");
  fs::remove(at("/data/etc/f"));
  fs::create_symlink("target", at("/data/etc/f"));
  fips::Replacement next("/data/etc/f", 0600);
  ASSERT_TRUE(next);
  ASSERT_TRUE(fips::write_all(next.fd(), "new", 3));
  ASSERT_TRUE(next.commit());
  EXPECT_FALSE(next.commit());
  EXPECT_FALSE(fs::is_symlink(at("/data/etc/f")));
  EXPECT_EQ(read_file(at("/data/etc/f")), "new");
  EXPECT_EQ(file_mode(at("/data/etc/f")), 0600);
  EXPECT_EQ(read_file(at("/data/etc/target")), "target");
  EXPECT_EQ(names(at("/data/etc")).size(), std::string("f target ").size());

  fs::remove_all(at("/data/etc"));
  EXPECT_FALSE(fips::Replacement("/data/etc/f", 0600));
}

// The temporary name of a replacement is the writer's own: a link or a file
// planted there (the name is the leaf, the pid and a count) is neither
// followed nor written, and the replacement takes the next free name.
TEST_F(IoTest, ReplacementNeverUsesWhatIsAtItsTemporaryName) {
  write_file(at("/data/etc/f"), "old");
  // The name the first replacement takes shows the pid and the count.
  std::string first;
  {
    fips::Replacement probe("/data/etc/f", 0600);
    ASSERT_TRUE(probe);
    for (const auto &entry : fs::directory_iterator(at("/data/etc")))
      if (entry.path().filename() != "f") first = entry.path().filename().string();
  }
  const std::size_t dot = first.rfind('.');
  ASSERT_NE(dot, std::string::npos) << first;
  const std::string stem = first.substr(0, dot + 1);
  unsigned count = static_cast<unsigned>(std::stoul(first.substr(dot + 1)));
  const std::function<void(const std::string &)> plants[] = {
      [this](const std::string &name) { fs::create_symlink(outside_ + "/f", name); },
      [](const std::string &name) { write_file(name, "planted"); },
  };
  for (const auto &plant : plants) {
    const std::string planted = at("/data/etc/") + stem + std::to_string(++count);
    SCOPED_TRACE(planted);
    plant(planted);
    fips::Replacement next("/data/etc/f", 0600);
    ASSERT_TRUE(next);
    ASSERT_TRUE(fips::write_all(next.fd(), "new", 3));
    ASSERT_TRUE(next.commit());
    ++count;  // the name taken after the planted one
    EXPECT_EQ(read_file(at("/data/etc/f")), "new");
    EXPECT_EQ(read_file(outside_ + "/f"), "machine");
    EXPECT_EQ(names(outside_), "f ");
    if (!fs::is_symlink(planted)) {
      EXPECT_EQ(read_file(planted), "planted");
    }
    fs::remove(planted);
    EXPECT_EQ(names(at("/data/etc")), "f ");
  }
}

TEST_F(IoTest, MkdirFixed) {
  EXPECT_TRUE(fips::mkdir_fixed("/data/etc/d", 0700));
  EXPECT_TRUE(fips::mkdir_fixed("/data/etc/d", 0700));
  EXPECT_TRUE(fs::is_directory(at("/data/etc/d")));
  write_file(at("/data/etc/f"), "");
  EXPECT_FALSE(fips::mkdir_fixed("/data/etc/f", 0700));
  EXPECT_FALSE(fips::mkdir_fixed("/data/none/d", 0700));
}

TEST_F(IoTest, AdoptedStreamsOwnTheirDescriptor) {
  write_file(at("/data/etc/f"), "line\n");
  fips::File file = fips::adopt_file(fips::open_fixed_regular("/data/etc/f", O_RDONLY), "r");
  ASSERT_TRUE(file);
  char line[16] = {};
  EXPECT_NE(std::fgets(line, sizeof line, file.get()), nullptr);
  EXPECT_STREQ(line, "line\n");
  // A stream that cannot be made over the descriptor still closes it (the fixture counts).
  EXPECT_FALSE(fips::adopt_file(fips::open_fixed_regular("/data/etc/f", O_RDONLY), "w"));
  EXPECT_FALSE(fips::adopt_file(fips::UniqueFd(), "r"));
  fips::Dir dir = fips::adopt_dir(fips::open_fixed("/data/etc", O_RDONLY | O_DIRECTORY));
  EXPECT_TRUE(dir);
}

TEST_F(IoTest, WholeReadsAndWrites) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  fips::UniqueFd reader(pipe_fds[0]);
  fips::UniqueFd writer(pipe_fds[1]);
  // The bytes arrive in pieces; one read_full takes them all.
  std::thread feeder([&writer] {
    for (const char *piece : {"ab", "cd", "ef"}) {
      EXPECT_TRUE(fips::write_all(writer.get(), piece, 2));
      std::this_thread::yield();
    }
    writer.reset();
  });
  char buffer[16] = {};
  ssize_t n = fips::read_full(reader.get(), buffer, sizeof buffer);
  feeder.join();
  EXPECT_EQ(n, 6);
  EXPECT_STREQ(buffer, "abcdef");

  // An exact read takes all it asks for or fails: the end of the file before it is a failure.
  write_file(at("/data/etc/six"), "abcdef");
  fips::UniqueFd six = fips::open_regular(at("/data/etc/six").c_str(), O_RDONLY);
  ASSERT_TRUE(six);
  char four[4] = {};
  EXPECT_TRUE(fips::read_exact(six.get(), four, sizeof four));
  EXPECT_EQ(std::string(four, sizeof four), "abcd");
  EXPECT_FALSE(fips::read_exact(six.get(), four, sizeof four));
  EXPECT_FALSE(fips::read_exact(-1, four, sizeof four));

  fips::UniqueFd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(full);
  EXPECT_FALSE(fips::write_all(full.get(), "x", 1));
}

// A write interrupted before it moved a byte is tried again, not taken for a failure.
TEST_F(IoTest, InterruptedWritesAreRepeated) {
  const std::string path = at("/data/etc/f");
  write_file(path, "");
  fips::UniqueFd fd = fips::open_regular(path.c_str(), O_WRONLY);
  ASSERT_TRUE(fd);
  FailingCall interrupted(FailingCall::kWrite, path, EINTR);
  EXPECT_TRUE(fips::write_all(fd.get(), "abc", 3));
  EXPECT_TRUE(interrupted.hit());
  EXPECT_EQ(read_file(path), "abc");
}

// close(2) can report that earlier writes never reached the file: the owner passes that on.
TEST_F(IoTest, OwnerReportsAFailedClose) {
  const std::string path = at("/data/etc/f");
  write_file(path, "");
  fips::UniqueFd fd = fips::open_regular(path.c_str(), O_WRONLY);
  ASSERT_TRUE(fd);
  FailingCall fails(FailingCall::kClose, path, EIO);
  errno = 0;
  EXPECT_EQ(fd.close(), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_TRUE(fails.hit());
  EXPECT_FALSE(fd);
  EXPECT_EQ(fd.close(), 0) << "closing twice is harmless";
}

}  // namespace
