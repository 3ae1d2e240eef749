// SPDX-License-Identifier: Apache-2.0
#include <unistd.h>

#include <climits>
#include <filesystem>

#include "fips/errormode.h"
#include "tests/errormode/timeline.h"
#include "tests/support/fixture.h"
#include "tests/support/pause_waker.h"

namespace {

using Sequence = std::vector<std::string>;

// The name and text are joined by a bare colon, as in "self-test:init PRNG", while the log entry
// puts a space after its colon.
std::string console_notice(const std::string &name, const std::string &text) {
  return "\nEntering FIPS Error Mode due to failures: " + name + ":" + text +
         "\n\nYou must power cycle the unit to recover.\nShutting down, please stand by...\n\n";
}

// Runs the error mode inside the test process and records what it does in order. Platform calls
// arrive through on_call, and the timeline also watches the sizes of stdout and the console, so
// output takes its place among the calls.
class ErrorModeTest : public FipsTest {
 protected:
  struct Outcome {
    int result;
    std::string out;
    Sequence sequence;
  };

  // Runs the error mode to its end: the waker's signal ends the final wait.
  Outcome enter(int reason, const char *text) {
    Outcome o{-1, "", {}};
    int signals = 0;
    StdoutCapture capture;
    Timeline timeline([&](const std::string &entry) { o.sequence.push_back(entry); });
    timeline.watch("stdout", [] { return Timeline::fd_size(STDOUT_FILENO); });
    timeline.watch("console", [this] { return Timeline::file_size(at("/dev/console")); });
    platform().on_call = [&](const std::string &call) { timeline(call); };
    {
      // The waker must exist before the call, which ends in a wait that only a caught signal
      // finishes. Its count is read before the scope destroys it.
      rec::PauseWaker waker;
      o.result = fips_goto_error_mode(reason, text);
      signals = waker.signals();
    }
    timeline.check();
    // The callback refers to the local timeline, so it must be removed before this function
    // returns.
    platform().on_call = nullptr;
    o.out = capture.take();
    EXPECT_GE(signals, 1) << "the wait did not end with a caught signal";
    return o;
  }

  const rec::Event &only_event() {
    EXPECT_EQ(platform().events.size(), 1u);
    // An empty event stands in when nothing was logged, so the caller's checks fail normally
    // instead of reading the front of an empty vector.
    static const rec::Event none{};
    return platform().events.empty() ? none : platform().events.front();
  }
};

TEST_F(ErrorModeTest, ReportsThenLeavesTheNetworkThenShutsDownThenWaits) {
  Outcome o = enter(FIPS_ERROR_REASON_SELF_TEST, "init PRNG");

  EXPECT_EQ(o.result, 0);
  // The failure is reported in all three places before the interfaces go down, and the shutdown is
  // requested only after that.
  EXPECT_EQ(o.sequence, (Sequence{"stdout", "log_system_event 10000040", "console", "if_list_all_dev 0",
                                  "if_down port1", "if_down port2", "sys_shutdown"}));
  EXPECT_EQ(o.out, "\ninit PRNG\nEntering error mode...\n");
  const rec::Event &e = only_event();
  EXPECT_FALSE(e.admin);
  EXPECT_EQ(e.id, 10000040);
  EXPECT_EQ(e.one, 1);
  EXPECT_EQ(e.level, 0);
  EXPECT_EQ(e.category, "system");
  EXPECT_EQ(e.a, 28);
  EXPECT_EQ(e.b, 127);
  EXPECT_EQ(e.text, "Entering FIPS Error Mode[self-test]: init PRNG");
  EXPECT_EQ(read_file(at("/dev/console")), console_notice("self-test", "init PRNG"));
}

TEST_F(ErrorModeTest, ReasonNames) {
  const std::pair<int, const char *> cases[] = {{FIPS_ERROR_REASON_DIAGNOSE, "diagnose"},
                                                {FIPS_ERROR_REASON_SELF_TEST, "self-test"},
                                                {FIPS_ERROR_REASON_CONFIGURE_FILE, "configure-file"},
                                                {0, "unknown"},
                                                {-1, "unknown"},
                                                {-5, "unknown"},
                                                {INT_MIN, "unknown"}};
  for (const auto &[reason, name] : cases) {
    SCOPED_TRACE(reason);
    // Each case needs a fresh record, because only_event expects exactly one event, and a fresh
    // console, because the whole file is compared.
    rec::reset(root_);
    std::filesystem::remove(at("/dev/console"));
    enter(reason, "rsa");
    EXPECT_EQ(only_event().text, std::string("Entering FIPS Error Mode[") + name + "]: rsa");
    EXPECT_EQ(read_file(at("/dev/console")), console_notice(name, "rsa"));
  }
}

TEST_F(ErrorModeTest, NullTextIsAnEmptyLineAndUnknownError) {
  Outcome o = enter(FIPS_ERROR_REASON_DIAGNOSE, nullptr);
  // Stdout shows an empty line for the null text, while the log and the console say "unknown
  // error".
  EXPECT_EQ(o.out, "\n\nEntering error mode...\n");
  EXPECT_EQ(only_event().text, "Entering FIPS Error Mode[diagnose]: unknown error");
  EXPECT_EQ(read_file(at("/dev/console")), console_notice("diagnose", "unknown error"));
}

TEST_F(ErrorModeTest, LongTextIsCutOnlyInTheLog) {
  std::string text(3000, 'x');
  // The last character differs so that a cut shows. The log prefix takes 42 characters, so the
  // 1023 kept hold 981 of the text and not the final E, which stdout and the console must still
  // have.
  text.back() = 'E';
  Outcome o = enter(FIPS_ERROR_REASON_CONFIGURE_FILE, text.c_str());
  std::string log = "Entering FIPS Error Mode[configure-file]: " + text;
  EXPECT_EQ(only_event().text, log.substr(0, 1023));
  EXPECT_EQ(o.out, "\n" + text + "\nEntering error mode...\n");
  EXPECT_EQ(read_file(at("/dev/console")), console_notice("configure-file", text));
}

TEST_F(ErrorModeTest, MissingConsoleDoesNotStopTheSequence) {
  std::filesystem::remove_all(at("/dev"));
  Outcome o = enter(FIPS_ERROR_REASON_SELF_TEST, "dh");
  EXPECT_EQ(o.result, 0);
  // The same order as with a console, less the console entry itself.
  EXPECT_EQ(o.sequence, (Sequence{"stdout", "log_system_event 10000040", "if_list_all_dev 0", "if_down port1",
                                  "if_down port2", "sys_shutdown"}));
}

TEST_F(ErrorModeTest, StartupErrorDoesNothing) {
  StdoutCapture out;
  // Both a text and null return 0 and leave no trace on stdout, in the platform calls or on the
  // console.
  EXPECT_EQ(fips_log_startup_error("anything"), 0);
  EXPECT_EQ(fips_log_startup_error(nullptr), 0);
  EXPECT_EQ(out.take(), "");
  EXPECT_TRUE(platform().calls.empty());
  EXPECT_FALSE(file_exists(at("/dev/console")));
}

}  // namespace
