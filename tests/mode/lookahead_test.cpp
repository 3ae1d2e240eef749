// SPDX-License-Identifier: Apache-2.0
// The configuration look-ahead: plain text search for the fips settings block.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "fips/mode.h"
#include "mode/config_scan.h"
#include "mode/find_needle.h"
#include "tests/support/failing_calls.h"
#include "tests/support/fixture.h"
#include "util/io.h"

namespace {

using fips::_find_needle;

TEST(FindNeedle, BoundsAreInclusiveAndExact) {
  // Exactly the haystack's bytes, so a sanitizer build catches any read beyond them.
  const char text[] = "abcab\0abc";
  auto hay = std::make_unique<unsigned char[]>(sizeof text - 1);
  std::memcpy(hay.get(), text, sizeof text - 1);
  const unsigned char *h = hay.get();
  struct Case {
    std::int64_t start, last;
    const char *needle;
    std::int64_t expected;
  };
  const Case cases[] = {
      {0, 8, "abc", 0},  {1, 8, "abc", 6},  // the NUL at 5 is an ordinary mismatch, not the end of the text
      {1, 7, "abc", -1},                    // a match would run past last
      {6, 8, "abc", 6},                     // the match ends exactly on last
      {0, 8, "ab", 0},   {4, 8, "b", 4},     {7, 8, "abc", -1},  // start beyond the last possible match
      {100, 8, "a", -1},                                         // start past the haystack: nothing is read
      {0, -1, "a", -1},  {3, 2, "a", -1},    {-1, 8, "abc", -1},
      {0, 8, "", -1},    {0, 8, "abcab", 0}, {0, 8, "b\0a", 1},  // the needle ends at its NUL
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + ".." + std::to_string(c.last) + " " + c.needle);
    EXPECT_EQ(_find_needle(h, c.start, c.last, c.needle), c.expected);
  }
  EXPECT_EQ(_find_needle(nullptr, 0, 8, "abc"), -1);
  EXPECT_EQ(_find_needle(h, 0, 8, nullptr), -1);
}

// Several needles in one pass: the earliest match of any, also where most
// positions nearly match, and never a byte beyond `last`.
TEST(FindNeedle, SeveralNeedlesGiveTheEarliestMatch) {
  const std::string dense(200, 'e');
  const std::string spaced = std::string(15, 'e') + " e";  // its checked bytes match all over `dense`
  const std::string long_needle = "set comments \"a text longer than thirty-two bytes\"";
  struct Case {
    const char *name;
    std::string hay;
    std::vector<std::string> needles;
    int needle;
    std::int64_t at;
  };
  const Case cases[] = {
      {"the earlier of two", "xx set status enable end", {"end", "set status enable"}, 1, 3},
      {"the first listed where both begin",
       "config system fips-cc",
       {"config system fips-cc", "config"},
       0,
       0},
      {"an empty needle is skipped", "abc end", {"", "end"}, 1, 4},
      {"nothing", "set status enabl\nset status disable\n", {"end", "set status enable"}, -1, -1},
      {"dense near matches", dense + spaced + "x", {spaced}, 0, 200},
      {"dense near matches only", dense + std::string(15, 'e') + "x", {spaced}, -1, -1},
      // In the second of two blocks filtered together, after near matches in the first.
      {"a match after near matches", dense + dense.substr(0, 100) + spaced + "x" + dense, {spaced}, 0, 300},
      {"a long needle", dense + long_needle, {"end", long_needle}, 1, 200},
      {"a long needle cut at last",
       dense + long_needle.substr(0, long_needle.size() - 1),
       {long_needle},
       -1,
       -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Exactly the haystack's bytes, so a sanitizer build catches any read beyond them.
    auto hay = std::make_unique<unsigned char[]>(c.hay.size());
    std::memcpy(hay.get(), c.hay.data(), c.hay.size());
    std::vector<fips::Needle> needles;
    for (const std::string &n : c.needles) needles.emplace_back(n.c_str());
    const auto last = static_cast<std::int64_t>(c.hay.size()) - 1;
    // Both scans, whichever this processor runs.
    for (std::int64_t width : {std::int64_t{16}, fips::block_width()}) {
      SCOPED_TRACE(width);
      const fips::NeedleHit hit = fips::find_first(hay.get(), 0, last, needles.data(), needles.size(), width);
      EXPECT_EQ(hit.needle, c.needle);
      EXPECT_EQ(hit.at, c.at);
    }
  }
}

// Every place a match can stand, in haystacks of every length up to a few
// groups of blocks: the block scan, the groups it tests at once and the
// bytes after the last whole block must together miss no position.
TEST(FindNeedle, AMatchAtEveryPositionAndLength) {
  const std::string status = "set status enable";
  const std::string near = "set status enabl";  // passes the first checks, not the whole
  const fips::Needle needles[] = {fips::Needle("end"), fips::Needle(status.c_str())};
  auto first = [&](const std::string &text, std::int64_t width) {
    // Exactly the haystack's bytes, so a sanitizer build catches any read beyond them.
    auto hay = std::make_unique<unsigned char[]>(text.size());
    std::memcpy(hay.get(), text.data(), text.size());
    return fips::find_first(hay.get(), 0, static_cast<std::int64_t>(text.size()) - 1, needles, 2, width);
  };
  constexpr std::size_t kLongest = 300;
  for (std::int64_t width : {std::int64_t{16}, fips::block_width()}) {
    SCOPED_TRACE(width);
    for (std::size_t at = 0; at + status.size() <= kLongest; ++at) {
      std::string text(kLongest, 'x');
      text.replace(at, status.size(), status);
      if (at >= near.size() + 4) text.replace(0, near.size(), near);  // clear of the "end" below
      const fips::NeedleHit hit = first(text, width);
      ASSERT_EQ(hit.at, static_cast<std::int64_t>(at)) << "in " << kLongest << " bytes";
      ASSERT_EQ(hit.needle, 1);
      // The same match as the haystack's last bytes.
      const fips::NeedleHit last = first(text.substr(0, at + status.size()), width);
      ASSERT_EQ(last.at, static_cast<std::int64_t>(at)) << "in " << at + status.size() << " bytes";
      // An earlier "end" comes first, in the same block or the one before.
      if (at >= 3) {
        text.replace(at - 3, 3, "end");
        const fips::NeedleHit end = first(text, width);
        EXPECT_EQ(end.needle, 0) << "at " << at;
        EXPECT_EQ(end.at, static_cast<std::int64_t>(at) - 3);
      }
    }
  }
}

class LookaheadTest : public FipsTest {
 protected:
  std::string config(const std::string &content) {
    std::string path = at("/data/etc/next.cfg");
    write_file(path, content);
    return path;
  }
  // The result of the first check with the unit out of and in FIPS-CC mode.
  std::pair<int, int> lookahead_both_ways(const std::string &path) {
    platform().fips_cc = 0;
    int off = fips_status_lookahead(path.c_str());
    platform().fips_cc = 1;
    int on = fips_status_lookahead(path.c_str());
    return {off, on};
  }
};

TEST_F(LookaheadTest, FipsCcStatusAgainstTheUnitsMode) {
  struct Case {
    const char *name;
    std::string content;
    bool enabled;  // the file's status
  };
  const Case cases[] = {
      {"enabled block", "config system global\nend\nconfig system fips-cc\n    set status enable\nend\n",
       true},
      {"no block", "config system global\n    set hostname x\nend\n", false},
      {"disabled block", "config system fips-cc\n    set status disable\nend\n", false},
      {"status after the first end", "config system fips-cc\nend\n    set status enable\nend\n", false},
      {"no end after the header", "config system fips-cc\n    set status enable\n", false},
      {"end inside a word closes the block",
       "config system fips-cc\n    set comments legend\n    set status enable\nend\n", false},
      {"status inside a longer line", "config system fips-cc\n    unset status enabled-later\nend\n", true},
      {"status ends right before end", "config system fips-cc set status enableend", true},
      {"status cut by end", "config system fips-cc set status enablend", false},
      {"header at the very end", "config system global\nend\nconfig system fips-cc", false},
      {"end before the header only", "end\nset status enable\nconfig system fips-cc\n", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto [off, on] = lookahead_both_ways(config(c.content));
    EXPECT_EQ(off, c.enabled ? -1 : 0);
    EXPECT_EQ(on, c.enabled ? 0 : -1);
  }
}

// Across a piece boundary, a longer needle that begins first is the first
// match, even where a shorter one fits wholly in the piece; and a text is
// looked at whole, wherever it is split.
TEST_F(LookaheadTest, ScanFindsTheFirstMatchAcrossAPieceBoundary) {
  const std::size_t boundary = fips::kScanPiece;
  std::string content(boundary + 100, '.');
  content.replace(boundary - 5, 10, "long-match");
  content.replace(boundary - 3, 2, "ng");  // inside the long one, and within the piece
  const std::string path = config(content);
  fips::ConfigScan scan(path.c_str());
  ASSERT_TRUE(scan);
  const fips::Needle needles[] = {fips::Needle("ng"), fips::Needle("long-match")};
  const fips::NeedleHit hit = scan.find_first(0, needles, 2);
  EXPECT_EQ(hit.needle, 1);
  EXPECT_EQ(hit.at, static_cast<std::int64_t>(boundary - 5));
  EXPECT_TRUE(scan.holds(hit.at, "long-match"));
  EXPECT_FALSE(scan.holds(hit.at, "long-matches"));
  EXPECT_EQ(scan.find_first(hit.at + 1, needles, 2).at, static_cast<std::int64_t>(boundary - 3));
  EXPECT_EQ(scan.find_first(boundary, needles, 2).at, -1);
  EXPECT_TRUE(scan.answered());
}

// Text of no needle's, with a line end now and then, up to a block placed at `at`.
std::string filler(std::size_t at) {
  std::string text(at, 'x');
  for (std::size_t i = 63; i < text.size(); i += 64) text[i] = '\n';
  return text;
}

// The file is read in pieces: every text that crosses from one piece into the
// next, at every split, must be found exactly as in one piece, and only where
// it ends within the file.
TEST_F(LookaheadTest, TextAcrossPieceBoundaries) {
  const std::string fips_cc = "config system fips-cc\nset status enable\nend\n";
  const std::string older = "config system fips\nset status enable\nend\n";
  struct Needle {
    const char *name;
    const std::string &block;
    std::string text;  // found in the block
  };
  const Needle needles[] = {
      {"fips-cc header", fips_cc, "config system fips-cc"},
      {"status line", fips_cc, "set status enable"},
      {"end", fips_cc, "end"},
      // Split after "fips", the older header must still not count where it is a fips-cc one.
      {"older header", older, "config system fips"},
      {"older block's end", older, "end"},
  };
  for (std::size_t boundary : {fips::kScanPiece, 2 * fips::kScanPiece}) {
    for (const Needle &n : needles) {
      const std::size_t offset = n.block.find(n.text);
      // From ending one byte before the boundary to starting one byte after it.
      for (std::size_t start = boundary - n.text.size() - 1; start <= boundary + 1; ++start) {
        SCOPED_TRACE(std::string(n.name) + " at " + std::to_string(start));
        const std::string before = filler(start - offset);
        const bool is_fips_cc = &n.block == &fips_cc;
        auto [off, on] = lookahead_both_ways(config(before + n.block));
        EXPECT_EQ(off, is_fips_cc ? -1 : 0);
        EXPECT_EQ(on, is_fips_cc ? 0 : -1);
        EXPECT_EQ(fips_status_lookahead_v53(config(before + n.block).c_str()), is_fips_cc ? 0 : -1);
        // Cut before the last byte of its "end", the block no longer closes.
        const std::string cut = before + n.block.substr(0, n.block.size() - 2);
        std::tie(off, on) = lookahead_both_ways(config(cut));
        EXPECT_EQ(off, 0);
        EXPECT_EQ(on, -1);
        EXPECT_EQ(fips_status_lookahead_v53(config(cut).c_str()), 0);
      }
    }
    // A fips-cc header across the boundary, after an enabled older block, vetoes it.
    for (std::size_t start = boundary - 22; start <= boundary + 1; ++start) {
      SCOPED_TRACE("veto at " + std::to_string(start));
      const std::string content = older + filler(start - older.size()) + "config system fips-cc";
      EXPECT_EQ(fips_status_lookahead_v53(config(content).c_str()), 0);
      EXPECT_EQ(fips_status_lookahead_v53(config(content.substr(0, content.size() - 1)).c_str()), -1);
    }
  }
}

TEST_F(LookaheadTest, V53LooksForTheOlderBlockOnly) {
  const std::string enabled =
      "config system fips\n    set status enable\nend";  // end as the file's last bytes
  struct Case {
    const char *name;
    std::string content;
    int expected;
  };
  const Case cases[] = {
      {"enabled older block", enabled, -1},
      {"fips-cc block after it", enabled + "\nconfig system fips-cc\nend\n", 0},
      {"fips-cc block before it", "config system fips-cc\nend\n" + enabled, 0},
      {"only an enabling fips-cc block", "config system fips-cc\n    set status enable\nend\n", 0},
      {"neither block", "config system global\n    set status enable\nend\n", 0},
      {"status after the first end", "config system fips\nend\nset status enable\nend\n", 0},
      {"no end", "config system fips\n    set status enable\n", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    for (int fips_cc : {0, 1}) {  // the unit's mode plays no part
      platform().fips_cc = fips_cc;
      EXPECT_EQ(fips_status_lookahead_v53(config(c.content).c_str()), c.expected);
    }
  }
}

TEST_F(LookaheadTest, UnreadableFilesGiveMinusOne) {
  write_file(at("/data/etc/empty.cfg"), "");
  ASSERT_EQ(mkfifo(at("/data/etc/fifo.cfg").c_str(), 0600), 0);  // must not wait for a writer
  const std::string paths[] = {at("/data/etc/missing.cfg"), at("/data/etc/empty.cfg"), at("/data/etc"),
                               at("/data/etc/fifo.cfg")};
  platform().fips_cc = 0;  // where a file without a block would give 0
  for (const std::string &path : paths) {
    SCOPED_TRACE(path);
    EXPECT_EQ(fips_status_lookahead(path.c_str()), -1);
    EXPECT_EQ(fips_status_lookahead_v53(path.c_str()), -1);
  }
  EXPECT_EQ(fips_status_lookahead(nullptr), -1);
  EXPECT_EQ(fips_status_lookahead_v53(nullptr), -1);
}

TEST_F(LookaheadTest, UnreadableForTheCaller) {
  std::string path = config("config system global\nend\n");
  as_ordinary_user([&path, this] {
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    platform().fips_cc = 0;
    EXPECT_EQ(fips_status_lookahead(path.c_str()), -1);
    EXPECT_EQ(fips_status_lookahead_v53(path.c_str()), -1);
  });
}

// A caller's thread with a small stack: both checks fit in 32 KiB with room
// to spare, so the file is never mapped or read whole onto the stack. (The
// sanitizer build's frames are larger; there the thread gets more.)
TEST_F(LookaheadTest, RunOnASmallThreadStack) {
#ifdef FIPS_TEST_SANITIZED
  constexpr std::size_t kStack = std::size_t{256} * 1024;
#else
  constexpr std::size_t kStack = std::size_t{32} * 1024;
#endif
  // The older block late in the file, so that both read on over pieces.
  const std::string path =
      config(filler(2 * fips::kScanPiece + 5) + "config system fips\n    set status enable\nend\n");
  platform().fips_cc = 0;
  struct Calls {
    const char *path;
    int result, result_v53;
  } calls{path.c_str(), 1, 1};
  // In a child: a stack that runs out kills it, not the test program.
  EXPECT_EXIT(
      {
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setstacksize(&attributes, kStack);
        pthread_t thread;
        auto body = [](void *argument) -> void * {
          auto *c = static_cast<Calls *>(argument);
          c->result = fips_status_lookahead(c->path);
          c->result_v53 = fips_status_lookahead_v53(c->path);
          return nullptr;
        };
        if (pthread_create(&thread, &attributes, body, &calls) != 0) ::_exit(3);
        pthread_join(thread, nullptr);
        ::_exit(calls.result == 0 && calls.result_v53 == -1 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Keeps a call that should return at once from hanging the test program: it
// is killed instead, which fails the test.
class HangGuard {
 public:
  HangGuard() { ::alarm(20); }
  ~HangGuard() { ::alarm(0); }
  HangGuard(const HangGuard &) = delete;
  HangGuard &operator=(const HangGuard &) = delete;
};

// A FIFO put in the file's place after the look at what the path names, just
// before the open, is refused at once, not waited on.
TEST_F(LookaheadTest, FifoSwappedInBeforeTheOpen) {
  const std::string path = config("config system fips-cc\nset status enable\nend\n");
  const std::string fifo = at("/data/etc/swap.fifo");
  platform().fips_cc = 1;  // where the file would give 0
  for (int v53 : {0, 1}) {
    SCOPED_TRACE(v53);
    config("config system fips-cc\nset status enable\nend\n");
    // The second open of the path: the first only looks at it.
    FailingCall swap(
        FailingCall::kOpen, path,
        [&] {
          ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
          ASSERT_EQ(::rename(fifo.c_str(), path.c_str()), 0);
        },
        2);
    HangGuard guard;
    EXPECT_EQ(v53 != 0 ? fips_status_lookahead_v53(path.c_str()) : fips_status_lookahead(path.c_str()), -1);
    EXPECT_TRUE(swap.hit());
    ::unlink(path.c_str());
  }
}

// The writer of a FIFO, waiting in its open for a reader, as a daemon's pipe
// would; what its write gets once a reader comes.
class FifoWriter {
 public:
  explicit FifoWriter(const std::string &path) : path_(path), thread_([this] { write_once(path_); }) {}
  ~FifoWriter() { join(); }
  FifoWriter(const FifoWriter &) = delete;
  FifoWriter &operator=(const FifoWriter &) = delete;

  // Whether the writer is in its open of the FIFO, as the kernel shows it;
  // waits up to 10 seconds for it to get there when `arrive`.
  bool in_open(bool arrive) const {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
      const int tid = tid_.load();
      if (tid != 0 && !opened_.load()) {
        std::ifstream syscall("/proc/self/task/" + std::to_string(tid) + "/syscall");
        long number = -1;
        if (syscall >> number && number == SYS_openat) return true;
      }
      if (!arrive) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (std::chrono::steady_clock::now() < give_up);
    return false;
  }
  // Waits for the writer to end, first releasing it if it still waits, so that
  // a failed test does not hang.
  void join() {
    if (!thread_.joinable()) return;
    const int reader = opened_.load() ? -1 : ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    thread_.join();
    if (reader >= 0) ::close(reader);
  }
  // After join: what the write answered, and its errno.
  ssize_t written() const { return written_; }
  int error() const { return error_; }

 private:
  void write_once(const std::string &path) {
    // A write without a reader raises SIGPIPE: held here, it is only EPIPE.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    tid_.store(static_cast<int>(::syscall(SYS_gettid)));
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    opened_.store(true);
    if (fd < 0) return;
    written_ = ::write(fd, "x", 1);
    error_ = errno;
    ::close(fd);
  }

  std::string path_;
  std::atomic<int> tid_{0};
  std::atomic<bool> opened_{false};
  ssize_t written_ = -1;
  int error_ = 0;
  std::thread thread_;
};

// Nothing but a regular file is opened: a FIFO's waiting writer stays waiting
// (opened and closed, it would be released into EPIPE), and a device node is
// never opened at all.
TEST_F(LookaheadTest, NothingButARegularFileIsOpened) {
  platform().fips_cc = 0;  // where a file without a block would give 0
  const std::string fifo = at("/data/etc/pipe.cfg");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  {
    HangGuard guard;
    FifoWriter writer(fifo);
    ASSERT_TRUE(writer.in_open(true));
    EXPECT_EQ(fips_status_lookahead(fifo.c_str()), -1);
    EXPECT_EQ(fips_status_lookahead_v53(fifo.c_str()), -1);
    EXPECT_TRUE(writer.in_open(false)) << "the look-ahead released the FIFO's writer";
    // Now a reader comes: the writer's byte must reach it.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_TRUE(fips::set_blocking(reader));
    char byte = 0;
    EXPECT_EQ(::read(reader, &byte, 1), 1);
    EXPECT_EQ(byte, 'x');
    writer.join();
    ::close(reader);
    EXPECT_EQ(writer.written(), 1) << std::strerror(writer.error());
  }

  // A device node of the test's own, so that only opens through it are seen.
  const std::string device = at("/data/etc/null.cfg");
  if (::mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0) GTEST_SKIP() << "no device node here";
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, device.c_str(), IN_OPEN), 0);
  auto opened = [watch] {
    alignas(inotify_event) char events[256];
    return ::read(watch, events, sizeof events) > 0;
  };
  // The watch sees an open of the node (not on a file system mounted nodev).
  const int own = ::open(device.c_str(), O_RDONLY | O_CLOEXEC);
  if (own >= 0) ::close(own);
  if (own < 0 || !opened()) {
    ::close(watch);
    GTEST_SKIP() << "device nodes cannot be opened here";
  }
  EXPECT_EQ(fips_status_lookahead(device.c_str()), -1);
  EXPECT_EQ(fips_status_lookahead_v53(device.c_str()), -1);
  EXPECT_FALSE(opened()) << "the look-ahead opened a device";
  ::close(watch);
}

// A file that shrinks while it is searched, or that ends in a read error: the
// answer for the bytes that could be read, or -1; never a crash.
TEST_F(LookaheadTest, FileChangedDuringTheCall) {
  const std::string block = "config system fips-cc\nset status enable\nend\n";
  const std::string older = "config system fips\nset status enable\nend\n";
  const std::string late = filler(3 * fips::kScanPiece) + block;  // in the fourth piece
  struct Case {
    const char *name;
    std::string content;
    FailingCall::Call call;
    int nth;       // which call of it
    off_t shrink;  // the size it is truncated to; -1 for a read error instead
    int status;    // the file's status as the check then sees it, or -1 for no answer
    int v53;
  };
  const Case cases[] = {
      {"emptied before it was opened", late, FailingCall::kOpen, 1, 0, -1, -1},
      {"emptied before the first read", late, FailingCall::kRead, 1, 0, -1, -1},
      {"shrunk between its size and the open", late, FailingCall::kOpen, 1, 100, 0, 0},
      {"shrunk after the first piece", late, FailingCall::kRead, 2, 100, 0, 0},
      {"shrunk into the third piece", late, FailingCall::kRead, 3, 2 * fips::kScanPiece + 10, 0, 0},
      {"shrunk after the block was read", block + filler(3 * fips::kScanPiece), FailingCall::kRead, 2, 10, 1,
       0},
      {"shrunk into the block", filler(fips::kScanPiece) + block, FailingCall::kRead, 2,
       fips::kScanPiece + 30, 0, 0},
      {"shrunk with the older block read", older + filler(3 * fips::kScanPiece), FailingCall::kRead, 2, 0, 0,
       -1},
      {"a read error late in the file", late, FailingCall::kRead, 3, -1, -1, -1},
      {"a read error after the block was read", block + filler(3 * fips::kScanPiece), FailingCall::kRead, 2,
       -1, 1, 0},
  };
  const std::string path = at("/data/etc/next.cfg");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    for (int check = 0; check < 3; ++check) {
      write_file(path, c.content);
      std::function<void()> shrink = [&] { ASSERT_EQ(::truncate(path.c_str(), c.shrink), 0); };
      std::unique_ptr<FailingCall> fault = c.shrink >= 0
                                               ? std::make_unique<FailingCall>(c.call, path, shrink, c.nth)
                                               : std::make_unique<FailingCall>(c.call, path, EIO, c.nth);
      platform().fips_cc = check;  // 0 and 1 for the first check, 2 for the older block's
      const int result =
          check < 2 ? fips_status_lookahead(path.c_str()) : fips_status_lookahead_v53(path.c_str());
      if (check < 2) {
        EXPECT_EQ(result, c.status < 0 ? -1 : (c.status == check ? 0 : -1)) << "FIPS-CC mode " << check;
      } else {
        EXPECT_EQ(result, c.v53) << "the older block's check";
      }
    }
  }
}

}  // namespace
