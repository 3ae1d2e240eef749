// SPDX-License-Identifier: Apache-2.0
#include "util/io.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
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

// A fixed path of the unit opened with the given options besides.
fips::UniqueFd open_fixed(const char *path, int flags, unsigned options = 0, mode_t mode = 0) {
  return fips::open_file(path, {.flags = flags, .mode = mode, .options = fips::kFixedPath | options});
}

// A path as given, a regular file only.
fips::UniqueFd open_regular(const char *path, int flags, mode_t mode = 0) {
  return fips::open_file(path, {.flags = flags, .mode = mode, .options = fips::kRegularOnly});
}

// A new empty file open for writing.
fips::UniqueFd empty_file(const std::string &path) {
  write_file(path, "");
  return open_regular(path.c_str(), O_WRONLY);
}

// Writes `text` as the new version and commits it; false at the first step that fails.
bool replace_with(fips::Replacement &next, const std::string &text) {
  return next && fips::write_all(next.fd(), text.data(), text.size()) && next.commit();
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
        fips::UniqueFd fd = open_fixed("/data/etc/f", O_WRONLY | O_CREAT | O_TRUNC, 0, 0600);
        if (fd) {
          EXPECT_TRUE(fips::write_all(fd.get(), "unit", 4));
        }
      },
      [] {
        fips::UniqueFd fd = open_fixed("/data/etc/f", O_WRONLY | O_CREAT | O_TRUNC, fips::kRegularOnly, 0600);
        if (fd) {
          EXPECT_TRUE(fips::write_all(fd.get(), "unit", 4));
        }
      },
      [] { fips::remove_fixed("/data/etc/f"); },
      [] {
        fips::Replacement next("/data/etc/f", 0600);
        if (next) {
          EXPECT_TRUE(replace_with(next, "unit"));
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
  fips::UniqueFd fd = open_fixed("/data/etc/f", O_RDONLY, fips::kRegularOnly);
  ASSERT_TRUE(fd);
  EXPECT_EQ(read_fd(fd.get()), "on the unit");
  fd.reset();

  fs::remove_all(at("/data/etc"));
  fs::create_directory_symlink("../../../../../data/real", at("/data/etc"));
  fips::Replacement next("/data/etc/f", 0600);
  ASSERT_TRUE(replace_with(next, "replaced"));
  EXPECT_EQ(read_file(at("/data/real/f")), "replaced");
  EXPECT_TRUE(fips::remove_fixed("/data/etc/f"));
  EXPECT_EQ(names(at("/data/real")), "");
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
        EXPECT_FALSE(open_fixed(c.fixed, flags, fips::kRegularOnly, 0600));
      }
      EXPECT_FALSE(open_regular(c.given.c_str(), flags, 0600));
    }
  }
  // What the refusal says: a directory is one, anything else is no regular
  // file, but a FIFO opened for writing that no one reads is what the kernel
  // says of it (ENXIO), as the library's callers have always been told.
  const struct {
    std::string path;
    int flags;
    int error;
  } errors[] = {
      {at("/data/etc"), O_RDONLY, EISDIR},
      {at("/data/etc"), O_WRONLY, EISDIR},
      {at("/data/etc/pipe"), O_RDONLY, EINVAL},
      {at("/data/etc/pipe"), O_WRONLY, ENXIO},
      {at("/data/etc/pipe"), O_WRONLY | O_CREAT, ENXIO},
      {"/dev/null", O_RDWR, EINVAL},
  };
  for (const auto &e : errors) {
    SCOPED_TRACE(e.path + " flags " + std::to_string(e.flags));
    errno = 0;
    EXPECT_FALSE(open_regular(e.path.c_str(), e.flags));
    EXPECT_EQ(errno, e.error);
  }
  errno = 0;
  EXPECT_FALSE(open_regular(nullptr, O_RDONLY));
  EXPECT_EQ(errno, EINVAL);
}

// Looked at before it is opened: the refusals are those of an open, a
// missing file is still created where asked, a final link still refused, and
// a fixed path resolved under the root as the open resolves it.
TEST_F(IoTest, CheckBeforeOpenRefusesAsTheOpenWould) {
  ASSERT_EQ(::mkfifo(at("/data/etc/pipe").c_str(), 0600), 0);
  write_file(at("/data/etc/f"), "content");
  ASSERT_EQ(::symlink("f", at("/data/etc/link").c_str()), 0);
  const unsigned checked = fips::kRegularOnly | fips::kCheckBeforeOpen;
  const struct {
    const char *fixed;
    int flags;
    unsigned options;
    int error;  // 0: opens
  } cases[] = {
      {"/data/etc/f", O_RDONLY, 0, 0},
      {"/data/etc/link", O_RDONLY, 0, 0},
      {"/data/etc/link", O_RDONLY, fips::kNoLinks, ELOOP},
      {"/data/etc", O_RDONLY, 0, EISDIR},
      {"/data/etc/pipe", O_RDONLY, 0, EINVAL},
      {"/data/etc/pipe", O_WRONLY | O_CREAT, 0, EINVAL},  // refused before the open: no ENXIO
      {"/data/etc/missing", O_RDONLY, 0, ENOENT},
      {"/data/etc/new", O_WRONLY | O_CREAT, 0, 0},
  };
  for (const auto &c : cases) {
    for (bool fixed : {true, false}) {
      SCOPED_TRACE(std::string(c.fixed) + (fixed ? " fixed" : " given"));
      errno = 0;
      fips::UniqueFd fd =
          fixed ? open_fixed(c.fixed, c.flags, checked | c.options, 0600)
                : fips::open_file(at(c.fixed).c_str(),
                                  {.flags = c.flags, .mode = 0600, .options = checked | c.options});
      EXPECT_EQ(static_cast<bool>(fd), c.error == 0);
      if (c.error != 0) {
        EXPECT_EQ(errno, c.error);
      }
    }
  }
  EXPECT_TRUE(std::filesystem::is_regular_file(at("/data/etc/new")));
}

// A regular file opens as asked: truncated when asked, blocking, closed on exec.
TEST_F(IoTest, RegularFilesOpenAsAsked) {
  write_file(at("/data/etc/f"), "old content");
  for (bool fixed : {true, false}) {
    SCOPED_TRACE(fixed ? "fixed" : "given");
    write_file(at("/data/etc/f"), "old content");
    fips::UniqueFd fd = fixed ? open_fixed("/data/etc/f", O_WRONLY | O_TRUNC, fips::kRegularOnly)
                              : open_regular(at("/data/etc/f").c_str(), O_WRONLY | O_TRUNC);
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
    if (!open_fixed("/data/config/../etc/f", O_PATH)) ++failures;
  }
  renaming.store(false);
  renamer.join();
  EXPECT_EQ(failures, 0);
}

// The exit status of `body` run in a child on a kernel without openat2, whose
// every call of it fails with ENOSYS.
int without_openat2(const std::function<bool()> &body) {
  const pid_t child = ::fork();
  if (child == 0) {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{sizeof filter / sizeof filter[0], filter};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
      ::_exit(2);
    ::_exit(body() ? 0 : 1);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Without openat2 a unit's paths cannot be kept inside its root: they are
// refused, never opened as the machine would resolve them; only under the
// machine's own root, where that is the same, does an open go through.
TEST_F(IoTest, WithoutOpenat2OnlyTheMachineRootOpens) {
  fs::create_symlink(outside_ + "/f", at("/data/etc/f"));
  EXPECT_EQ(without_openat2([] {
              return !open_fixed("/data/etc/f", O_RDONLY) && errno == ENOSYS &&
                     !open_fixed("/data/etc", O_PATH | O_DIRECTORY) && errno == ENOSYS;
            }),
            0);
  const std::string machine_path = outside_ + "/f";
  EXPECT_EQ(without_openat2([&machine_path] {
              fips::UniqueFd machine(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
              fips::UniqueFd fd = fips::open_file(
                  machine_path.c_str(),
                  {.flags = O_RDONLY, .options = fips::kInRoot | fips::kRegularOnly, .at = machine.get()});
              return fd && read_fd(fd.get()) == "machine";
            }),
            0);
  EXPECT_EQ(read_file(outside_ + "/f"), "machine");
}

// A mode given with a directory open is no creation and does not fail it.
TEST_F(IoTest, DirectoryOpensIgnoreAMode) {
  fips::UniqueFd root(::open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(root);
  EXPECT_TRUE(fips::open_file(
      "data", {.flags = O_RDONLY | O_DIRECTORY, .mode = 0700, .options = fips::kInRoot, .at = root.get()}));
  EXPECT_TRUE(open_fixed("/data/etc", O_RDONLY | O_DIRECTORY, 0, 0700));
  EXPECT_TRUE(open_fixed("/", O_PATH | O_DIRECTORY));
  errno = 0;
  EXPECT_FALSE(open_fixed("data/etc", O_PATH | O_DIRECTORY));
  EXPECT_EQ(errno, EINVAL);
}

// On the appliance the root is empty and fixed paths are the machine's own.
TEST_F(IoTest, EmptyRootUsesPathsAsTheyAre) {
  write_file(at("/data/etc/f"), "as it is");
  rec::reset("");
  fips::UniqueFd fd = open_fixed(at("/data/etc/f").c_str(), O_RDONLY, fips::kRegularOnly);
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
  ASSERT_TRUE(replace_with(next, "new"));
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
    ASSERT_TRUE(replace_with(next, "new"));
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

// A new version that a killed writer left (".<leaf>.<pid>.<count>") goes with
// the next replacement of the same file; a live process's, this process's own
// until it asks for them, and every name of another shape stay.
TEST_F(IoTest, TemporariesOfGoneWritersAreRemoved) {
  write_file(at("/data/etc/f"), "old");
  const pid_t gone = ::fork();
  if (gone == 0) std::_Exit(0);
  ASSERT_GT(gone, 0);
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  const std::string dead = std::to_string(gone);
  const std::string self = std::to_string(::getpid());
  const std::string removed[] = {".f." + dead + ".1", ".f." + dead + ".4294967295"};
  const std::string kept[] = {
      ".f.1.1",                      // init's, alive
      ".f." + self + ".7",           // this process's own
      ".f." + dead,                  // no count
      ".f." + dead + ".1.x",         // more after it
      ".f." + dead + ".",            // an empty count
      ".f." + dead + ".4294967296",  // a count beyond its type
      ".f.0.1",                      // no process
      ".f.99999999999999999999.1",   // a pid beyond its type
      ".g." + dead + ".1",           // another file's
      "f." + dead + ".1",            // not hidden
      ".f.-" + dead + ".1",
  };
  for (const std::string &name : removed) write_file(at("/data/etc/") + name, "left");
  for (const std::string &name : kept) write_file(at("/data/etc/") + name, "kept");
  {
    fips::Replacement next("/data/etc/f", 0600);
    ASSERT_TRUE(replace_with(next, "new"));
  }
  for (const std::string &name : removed) EXPECT_FALSE(file_exists(at("/data/etc/") + name)) << name;
  for (const std::string &name : kept) EXPECT_EQ(read_file(at("/data/etc/") + name), "kept") << name;

  // A signal handler takes away this process's own, and only those.
  fips::UniqueFd listing(::open(at("/data/etc").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(listing);
  errno = EXDEV;
  fips::remove_temporaries(listing.get(), "f", fips::TemporariesOf::kThisProcess);
  EXPECT_EQ(errno, EXDEV);
  EXPECT_FALSE(file_exists(at("/data/etc/.f." + self + ".7")));
  for (const std::string &name : kept) {
    if (name != ".f." + self + ".7") {
      EXPECT_TRUE(file_exists(at("/data/etc/") + name)) << name;
    }
  }
}

// Where a path starts (as given, below a directory held open, under a root
// held open, a fixed path of the unit), the options act alike: a final link
// is followed or refused, the descriptor is closed on exec.
TEST_F(IoTest, OpenerOptionsActAlikeWhereverAPathStarts) {
  write_file(at("/data/etc/f"), "file");
  fs::create_symlink("f", at("/data/etc/link"));
  fips::UniqueFd root(::open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  fips::UniqueFd etc(::open(at("/data/etc").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(root && etc);
  const std::string given = at("/data/etc/link");
  const struct {
    const char *what;
    const char *path;
    unsigned where;
    int at;
  } places[] = {
      {"as given", given.c_str(), 0, AT_FDCWD},
      {"below a directory", "link", 0, etc.get()},
      {"under a root", "/data/etc/link", fips::kInRoot, root.get()},
      {"fixed", "/data/etc/link", fips::kFixedPath, AT_FDCWD},
  };
  for (const auto &place : places) {
    SCOPED_TRACE(place.what);
    fips::UniqueFd followed = fips::open_file(
        place.path, {.flags = O_RDONLY, .options = place.where | fips::kRegularOnly, .at = place.at});
    ASSERT_TRUE(followed);
    EXPECT_EQ(read_fd(followed.get()), "file");
    EXPECT_NE(::fcntl(followed.get(), F_GETFD) & FD_CLOEXEC, 0);
    errno = 0;
    EXPECT_FALSE(fips::open_file(
        place.path, {.flags = O_RDONLY, .options = place.where | fips::kNoLinks, .at = place.at}));
    EXPECT_EQ(errno, ELOOP);
  }
}

// An open that must not wait returns at once on a FIFO no one writes, and the
// descriptor then blocks as usual, unless the caller asked for O_NONBLOCK.
TEST_F(IoTest, OpensThatMustNotWaitDoNotWait) {
  ASSERT_EQ(::mkfifo(at("/data/etc/pipe").c_str(), 0600), 0);
  for (int flags : {O_RDONLY, O_RDONLY | O_NONBLOCK}) {
    SCOPED_TRACE(flags);
    fips::UniqueFd fd = open_fixed("/data/etc/pipe", flags, fips::kNoBlockOpen);
    ASSERT_TRUE(fd);
    EXPECT_EQ(::fcntl(fd.get(), F_GETFL) & O_NONBLOCK, flags & O_NONBLOCK);
  }
  int pipe_fds[2];
  ASSERT_EQ(::pipe2(pipe_fds, O_NONBLOCK), 0);
  fips::UniqueFd reader(pipe_fds[0]);
  fips::UniqueFd writer(pipe_fds[1]);
  EXPECT_TRUE(fips::set_blocking(reader.get()));
  EXPECT_EQ(::fcntl(reader.get(), F_GETFL) & O_NONBLOCK, 0);
  EXPECT_FALSE(fips::set_blocking(-1));
}

// A replacement under a name the caller's lock keeps for it: a file left there
// by a writer that was stopped goes first; what fails says whether it was the
// new version or the rename over the old one, and leaves nothing behind.
TEST_F(IoTest, ReplacementUnderANameOfTheCallers) {
  fips::UniqueFd etc(::open(at("/data/etc").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(etc);
  write_file(at("/data/etc/f"), "old");
  write_file(at("/data/etc/f.new"), "left by a stopped writer");
  {
    fips::Replacement next(etc.get(), "f", "f.new", 0640);
    ASSERT_TRUE(replace_with(next, "new"));
  }
  EXPECT_EQ(read_file(at("/data/etc/f")), "new");
  EXPECT_EQ(file_mode(at("/data/etc/f")), 0640);
  EXPECT_EQ(names(at("/data/etc")), "f ");

  // The temporary name is a directory: the new version cannot be made.
  fs::create_directories(at("/data/etc/f.new/x"));
  {
    errno = 0;
    fips::Replacement next(etc.get(), "f", "f.new", 0640);
    EXPECT_FALSE(next);
    EXPECT_EQ(errno, EISDIR);
    EXPECT_FALSE(next.commit());
    EXPECT_FALSE(next.failed_at_rename());
  }
  fs::remove_all(at("/data/etc/f.new"));

  // The file's own name is a directory: the rename fails, the new version goes.
  fs::remove(at("/data/etc/f"));
  fs::create_directories(at("/data/etc/f/x"));
  {
    fips::Replacement next(etc.get(), "f", "f.new", 0640);
    errno = 0;
    EXPECT_FALSE(replace_with(next, "new"));
    EXPECT_NE(errno, 0);
    EXPECT_TRUE(next.failed_at_rename());
  }
  EXPECT_EQ(names(at("/data/etc")), "f ");
  EXPECT_TRUE(fs::is_directory(at("/data/etc/f/x")));
}

// A whole file is read past any one read's size, and what the text held is replaced.
TEST_F(IoTest, ReadAllTakesTheWholeFile) {
  std::string big(10000, 'x');
  big += "end";
  write_file(at("/data/etc/big"), big);
  fips::UniqueFd fd = open_fixed("/data/etc/big", O_RDONLY, fips::kRegularOnly);
  ASSERT_TRUE(fd);
  std::string text = "held before";
  EXPECT_TRUE(fips::read_all(fd.get(), text));
  EXPECT_EQ(text, big);
  fips::UniqueFd dir = open_fixed("/data/etc", O_RDONLY | O_DIRECTORY);
  ASSERT_TRUE(dir);
  errno = 0;
  EXPECT_FALSE(fips::read_all(dir.get(), text));
  EXPECT_EQ(errno, EISDIR);
}

// The machine's root however it is named; a unit's root, a link to it, never.
TEST_F(IoTest, MachineRootIsKnownByItsFile) {
  fs::create_directory_symlink("/", outside("to_root"));
  for (const char *dir : {"/", "/.", "//", "/tmp/.."}) {
    SCOPED_TRACE(dir);
    EXPECT_TRUE(fips::is_machine_root(dir));
  }
  EXPECT_TRUE(fips::is_machine_root(outside("to_root").c_str()));
  EXPECT_FALSE(fips::is_machine_root(root_.c_str()));
  EXPECT_FALSE(fips::is_machine_root(static_cast<const char *>(nullptr)));
  EXPECT_FALSE(fips::is_machine_root(at("/missing").c_str()));
  fips::UniqueFd machine(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  fips::UniqueFd unit(::open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  EXPECT_TRUE(fips::is_machine_root(machine.get()));
  EXPECT_FALSE(fips::is_machine_root(unit.get()));
  EXPECT_FALSE(fips::is_machine_root(-1));
}

TEST_F(IoTest, AdoptedStreamsOwnTheirDescriptor) {
  write_file(at("/data/etc/f"), "line\n");
  fips::File file = fips::adopt_file(open_fixed("/data/etc/f", O_RDONLY, fips::kRegularOnly), "r");
  ASSERT_TRUE(file);
  char line[16] = {};
  EXPECT_NE(std::fgets(line, sizeof line, file.get()), nullptr);
  EXPECT_STREQ(line, "line\n");
  // A stream that cannot be made over the descriptor still closes it (the fixture counts).
  EXPECT_FALSE(fips::adopt_file(open_fixed("/data/etc/f", O_RDONLY, fips::kRegularOnly), "w"));
  EXPECT_FALSE(fips::adopt_file(fips::UniqueFd(), "r"));
  fips::Dir dir = fips::adopt_dir(open_fixed("/data/etc", O_RDONLY | O_DIRECTORY));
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
  fips::UniqueFd six = open_regular(at("/data/etc/six").c_str(), O_RDONLY);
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
  fips::UniqueFd fd = empty_file(path);
  ASSERT_TRUE(fd);
  FailingCall interrupted(FailingCall::kWrite, path, EINTR);
  EXPECT_TRUE(fips::write_all(fd.get(), "abc", 3));
  EXPECT_TRUE(interrupted.hit());
  EXPECT_EQ(read_file(path), "abc");
}

// close(2) can report that earlier writes never reached the file: the owner passes that on.
TEST_F(IoTest, OwnerReportsAFailedClose) {
  const std::string path = at("/data/etc/f");
  fips::UniqueFd fd = empty_file(path);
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
