// SPDX-License-Identifier: Apache-2.0
// A command in another process reads the token that run_with_token emulates.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/token_e2e/token_session.h"

using token_e2e::SessionOptions;

namespace {

// Checks run_with_token from outside and token_bytes directly. The session tests run a probe
// program as the child, which writes what it read to a temporary file; that file is then compared
// with a stream generated here from the same options. The remaining tests draw from the sources
// without a child, and check the status returned for commands that exit, are killed or cannot
// start.
constexpr int kCount = 640;

std::string expected_bytes(const SessionOptions &options, int n) {
  // A new generator starts again from the seed, so this repeats the stream from its first byte.
  auto next = token_bytes(options);
  std::string bytes;
  for (int i = 0; i < n; ++i) bytes += static_cast<char>(next());
  return bytes;
}

class TokenSession : public ::testing::Test {
 protected:
  void TearDown() override { std::filesystem::remove(out_); }

  // Runs the probe for kCount bytes under run_with_token; its exit status.
  int probe(const SessionOptions &options) {
    // Must be a named variable: argv keeps a pointer into it until the child has been run.
    const std::string count = std::to_string(kCount);
    std::vector<const char *> argv = {TOKEN_E2E_PROBE, count.c_str(), out_.c_str(), nullptr};
    return token_e2e::run_with_token(options, const_cast<char *const *>(argv.data()));
  }

  // The process id and the test's name keep tests running at the same time from sharing a file.
  std::string out_ = (std::filesystem::temp_directory_path() /
                      ("token-session-" + std::to_string(getpid()) + "-" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                         .string();
};

TEST_F(TokenSession, TheCommandReadsTheStream) {
  SessionOptions options;
  options.seed = 7;
  EXPECT_EQ(probe(options), 0);
  const std::string got = read_file(out_);
  EXPECT_EQ(got, expected_bytes(options, kCount));
  // The stream depends on its seed.
  options.seed = 8;
  EXPECT_NE(got, expected_bytes(options, kCount));
}

TEST_F(TokenSession, AStuckTokenRepeatsOneByte) {
  SessionOptions options;
  options.source = token_e2e::Source::kStuck;
  EXPECT_EQ(probe(options), 0);
  const std::string got = read_file(out_);
  ASSERT_EQ(got.size(), static_cast<std::size_t>(kCount));
  // Compared with its own first byte, so the test does not depend on which value is stuck.
  EXPECT_EQ(got, std::string(kCount, got[0]));
}

TEST_F(TokenSession, ATokenOfAnotherPairIsNotRead) {
  SessionOptions options;
  options.id = {0x12d8, 0x0002};
  EXPECT_EQ(probe(options), 1);
  // The probe creates its file even when the read fails, so a failed read leaves it empty.
  EXPECT_EQ(read_file(out_), "");
}

// Each source gives the distribution it is named for, so that an assessment of
// its bytes can be held against a known entropy.
TEST(TokenSources, GiveTheirDistributions) {
  constexpr int kDraws = 200000;
  struct Case {
    const char *name;
    token_e2e::Source source;
    double bias;
    double zeros;  // expected share of the value 0
    int distinct;  // values seen
    bool steps_by_one;
  };
  // The stuck byte is 0x55, so its expected share of zeros is 0. The bias matters to the biased
  // source alone.
  const Case cases[] = {
      {"random", token_e2e::Source::kRandom, 0, 1.0 / 256, 256, false},
      {"biased 0.5", token_e2e::Source::kBiased, 0.5, 0.5, 256, false},
      {"biased 0.01", token_e2e::Source::kBiased, 0.01, 0.01, 256, false},
      {"walk", token_e2e::Source::kWalk, 0, 1.0 / 256, 256, true},
      {"stuck", token_e2e::Source::kStuck, 0, 0, 1, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SessionOptions options;
    options.source = c.source;
    options.bias = c.bias;
    // The seed stays at its default, so the draws are the same on every run.
    auto next = token_bytes(options);
    std::vector<int> counts(256);
    int previous = -1;
    int off_step = 0;
    for (int i = 0; i < kDraws; ++i) {
      const int b = next();
      ++counts[b];
      if (previous >= 0) {
        // Taken modulo 256 so that wrapping counts as one step: 255 to 0 gives 1, and 0 to 255
        // gives 255, a step down. A repeated byte gives 0 and counts as off.
        const int step = (b - previous + 256) % 256;
        off_step += step != 1 && step != 255 ? 1 : 0;
      }
      previous = b;
    }
    // Within five standard deviations of the share expected.
    const double share = static_cast<double>(counts[0]) / kDraws;
    // For a share of 0.5 the tolerance is 5 * sqrt(0.25 / 200000), about 0.0056. For the stuck
    // source that term is 0 and just 1e-9 remains.
    EXPECT_NEAR(share, c.zeros, 5 * std::sqrt(c.zeros * (1 - c.zeros) / kDraws) + 1e-9);
    const auto distinct = std::count_if(counts.begin(), counts.end(), [](int n) { return n > 0; });
    EXPECT_EQ(distinct, c.distinct);
    EXPECT_EQ(off_step == 0, c.steps_by_one) << off_step << " steps not by one";
  }
}

struct Ending {
  std::vector<const char *> command;
  int status;
};

TEST(TokenSessionStatus, TellsHowTheCommandEnded) {
  // Each command carries its own terminating null. The second shell kills itself with SIGTERM,
  // which is reported as 128 plus the signal's number.
  const std::vector<Ending> endings = {
      {{"/bin/sh", "-c", "exit 3", nullptr}, 3},
      {{"/bin/sh", "-c", "kill -TERM $$", nullptr}, 128 + SIGTERM},
      {{"/nonexistent/command", nullptr}, 127},
  };
  for (const auto &e : endings) {
    // The shell commands have four entries with the null, so command[2] is their script; the
    // nonexistent one has two, and the size check avoids reading past its end.
    EXPECT_EQ(token_e2e::run_with_token({}, const_cast<char *const *>(e.command.data())), e.status)
        << e.command[0] << ' ' << (e.command.size() > 3 ? e.command[2] : "");
  }
}

}  // namespace
