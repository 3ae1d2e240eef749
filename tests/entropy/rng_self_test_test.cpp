// SPDX-License-Identifier: Apache-2.0
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "fips/entropy.h"
#include "tests/entropy/seeding_support.h"
#include "tests/support/pause_waker.h"

namespace {

namespace fs = std::filesystem;
using Calls = std::vector<std::string>;

// The output test and the seed test each have their own prompt, and the second has two blanks
// before "to". The captured output therefore tells which of the two was waiting for the token.
const std::string kTestPrompt = "Please insert entropy token to continue test\n";
const std::string kSeedingPrompt = "Please insert entropy token  to complete RNG seeding\n";

// Cut to 64 bytes, the length that the output test asks of the token before the seed test asks for
// a block of 640.
Bytes samples(int salt) {
  Bytes block = token_block(salt);
  block.resize(64);
  return block;
}

// Gives the unit a saved state of known bytes, so that an overwrite shows, and answers the random
// device's commands through a hook that also checks which file they were issued on.
class RngSelfTest : public SeedingTest {
 protected:
  void SetUp() override {
    SeedingTest::SetUp();
    write_bytes("/data/etc/prng_state", Bytes(32, 0x5a));
    // Every command must reach the unit's own /dev/urandom, still open.
    platform().random_ioctl = [this](int fd, unsigned long, void *arg) {
      struct stat opened {
      }, device{};
      // fstat fails on a closed descriptor, and the equal inode numbers then tie the open file to
      // the one at the unit's path.
      EXPECT_EQ(::fstat(fd, &opened), 0);
      EXPECT_EQ(::stat(at("/dev/urandom").c_str(), &device), 0);
      EXPECT_EQ(opened.st_ino, device.st_ino);
      EXPECT_EQ(arg, nullptr);
      // Read at the time of the call, so a test can still choose the result after SetUp has
      // installed the hook.
      return kernel_result;
    };
  }

  // The commands issued on the random device, in order.
  std::vector<unsigned long> commands() {
    std::vector<unsigned long> issued;
    for (const rec::RandomIoctl &call : platform().random_ioctls) issued.push_back(call.command);
    return issued;
  }

  // The lengths asked of the token's bulk reads, in order.
  Calls bulk_reads() {
    // Splits each recorded call at blanks and keeps the fourth word of the usb_bulk_read entries;
    // a call with fewer than four words is passed over.
    Calls lengths;
    for (const std::string &call : fake_usb::calls()) {
      std::istringstream words(call);
      std::string name, device, endpoint, length;
      if (words >> name >> device >> endpoint >> length && name == "usb_bulk_read") lengths.push_back(length);
    }
    return lengths;
  }

  // The seed test was a test run only: nothing fed, saved or logged.
  void expect_seed_test_left_no_trace() {
    // The state still holds the bytes from SetUp, and neither the generator nor the feed was
    // called. Only the feed command is counted, because the generator test issues a command of its
    // own on the same device.
    EXPECT_EQ(read_bytes("/data/etc/prng_state"), Bytes(32, 0x5a));
    EXPECT_EQ(count_calls("get_rnd_bytes 32"), 0);
    EXPECT_EQ(std::count(platform().calls.begin(), platform().calls.end(),
                         "host_random_ioctl " + rec::hex(FIPS_RANDOM_FEED)),
              0);
  }

  int kernel_result = 0;
};

TEST_F(RngSelfTest, TokenNotRequiredRunsTheSeedTestAndTheCommandOfTheFlag) {
  struct Case {
    int mode, flag;
    unsigned long command;
    int token_lookups;  // the seed test's one read with the token optional
  };
  // Flag 0 selects the plain command and any other value the flagged one, which is why both -1 and
  // 7 are tried.
  const Case cases[] = {{FIPS_ENTROPY_TOKEN_OPTIONAL, 0, FIPS_RANDOM_GENERATOR_TEST, 1},
                        {FIPS_ENTROPY_TOKEN_NOT_USED, 0, FIPS_RANDOM_GENERATOR_TEST, 0},
                        {FIPS_ENTROPY_TOKEN_NOT_USED, 1, FIPS_RANDOM_GENERATOR_TEST_FLAGGED, 0},
                        {FIPS_ENTROPY_TOKEN_OPTIONAL, -1, FIPS_RANDOM_GENERATOR_TEST_FLAGGED, 1},
                        {FIPS_ENTROPY_TOKEN_NOT_USED, 7, FIPS_RANDOM_GENERATOR_TEST_FLAGGED, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + ", flag " + std::to_string(c.flag));
    // The records grow from case to case, so they are emptied before each run; the exact call
    // lists below would otherwise include the case before. No token is attached, so the optional
    // mode looks once and then falls back.
    platform().entropy_token = c.mode;
    platform().calls.clear();
    platform().random_ioctls.clear();
    platform().messages.clear();
    fake_usb::reset();
    StdoutCapture out;

    EXPECT_EQ(fips_rng_test(c.flag), 1);

    EXPECT_EQ(out.take(), "");
    EXPECT_EQ(token_lookups(), c.token_lookups);
    // The seed test's fallback ran before the generator test.
    EXPECT_EQ(platform().calls, (Calls{"message", "host_random_ioctl " + rec::hex(c.command)}));
    EXPECT_EQ(commands(), (std::vector<unsigned long>{c.command}));
    EXPECT_TRUE(platform().events.empty());
    expect_seed_test_left_no_trace();
  }
}

TEST_F(RngSelfTest, FailedGeneratorTestFailsTheSelfTest) {
  // The seed test before it succeeds, so the 0 comes from the device command alone.
  kernel_result = -1;
  EXPECT_EQ(fips_rng_test(0), 0);
  EXPECT_EQ(commands(), (std::vector<unsigned long>{FIPS_RANDOM_GENERATOR_TEST}));
}

TEST_F(RngSelfTest, WithoutTheRandomDeviceNothingRuns) {
  platform().entropy_token = FIPS_ENTROPY_TOKEN_REQUIRED;
  fs::remove(at("/dev/urandom"));
  // The token is ready and would pass. That no USB call was made shows that the random device is
  // opened before the token is touched.
  fake_usb::attach_token({whole(samples(1)), whole(token_block(2))});
  EXPECT_EQ(fips_rng_test(0), 0);
  EXPECT_TRUE(fake_usb::calls().empty());
  EXPECT_TRUE(platform().calls.empty());

  // Switching the tests off has no result to return; without the device it just issues no command.
  fips_disable_rbg_tests();
  EXPECT_TRUE(platform().calls.empty());
}

TEST_F(RngSelfTest, RequiredTokenIsReadForSamplesThenForTheSeed) {
  platform().entropy_token = FIPS_ENTROPY_TOKEN_REQUIRED;
  platform().fips_cc = 1;
  fake_usb::attach_token({whole(samples(1)), whole(token_block(2))});
  StdoutCapture out;
  EXPECT_EQ(fips_rng_test(1), 1);
  EXPECT_EQ(out.take(), "");
  // The samples come first and are consumed by the output test, and the seed test then reads its
  // own full block. The queued reads must stand in the same order.
  EXPECT_EQ(bulk_reads(), (Calls{"64", "640"}));
  EXPECT_EQ(platform().calls, (Calls{"host_random_ioctl " + rec::hex(FIPS_RANDOM_GENERATOR_TEST_FLAGGED)}));
  expect_seed_test_left_no_trace();
}

TEST_F(RngSelfTest, StuckSamplesFailBeforeTheSeedTest) {
  platform().entropy_token = FIPS_ENTROPY_TOKEN_REQUIRED;
  Bytes stuck = samples(3);
  // Bytes 54 to 63 are the end of the sample, so the test has to reach its last byte to find the
  // run. Byte 53 is 0x13, which leaves exactly ten equal bytes.
  std::fill(stuck.begin() + 54, stuck.end(), 0x11);  // the last ten bytes
  fake_usb::attach_token({whole(stuck), whole(token_block(2))});
  EXPECT_EQ(fips_rng_test(0), 0);
  EXPECT_EQ(bulk_reads(), (Calls{"64"}));
  EXPECT_TRUE(platform().calls.empty()) << "no seed test, no command, no error mode";
}

// Seed generation that entered the error mode has failed the self-test, also
// when a caught signal ends the error mode's wait and the run comes back.
TEST_F(RngSelfTest, SeedGenerationThatEnteredTheErrorModeFailsTheSelfTest) {
  struct Case {
    const char *what;
    std::vector<fake_usb::Read> reads;
    bool saved_repeat;
  };
  const Bytes repeating = token_block(3);
  // The first block fails the health test itself. The second is healthy, but the seed made from it
  // equals the saved state on all ten attempts.
  const Case cases[] = {
      {"stuck token block", {whole(stuck_block(2))}, false},
      {"ten seeds equal to the saved state", std::vector<fake_usb::Read>(10, whole(repeating)), true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    platform().entropy_token = FIPS_ENTROPY_TOKEN_OPTIONAL;
    platform().fips_cc = 1;
    platform().calls.clear();
    platform().events.clear();
    platform().random_ioctls.clear();
    // The HMAC of the repeating block is the seed it will give, so saving it beforehand makes each
    // attempt a repeat.
    const Bytes state = c.saved_repeat ? from_hex(conditioned(repeating)) : Bytes(32, 0x5a);
    write_bytes("/data/etc/prng_state", state);
    fake_usb::reset();
    fake_usb::attach_token(c.reads);
    // Starts at a value that is neither pass nor fail, so the 0 expected below must come from the
    // call.
    int result = -1;
    {
      StdoutCapture swallowed;
      // The error mode waits for a signal, so the waker has to be in place before the call or the
      // run would not come back.
      rec::PauseWaker waker;
      result = fips_rng_test(0);
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(count_calls("sys_shutdown"), 1);
    ASSERT_FALSE(platform().events.empty());
    EXPECT_EQ(platform().events.front().text, "Entering FIPS Error Mode[self-test]: init PRNG");
    EXPECT_TRUE(commands().empty()) << "the generator test ran after the error mode";
    EXPECT_EQ(read_bytes("/data/etc/prng_state"), state);
  }
}

TEST_F(RngSelfTest, MissingTokenOutsideFipsCcPassesTheOutputTestUnprompted) {
  platform().entropy_token = FIPS_ENTROPY_TOKEN_REQUIRED;
  // The seed test still waits for the token as seeding does.
  int sleeps = 0;
  platform().on_call = [&](const std::string &call) {
    // Only a 640-byte block is queued: the output test has already gone on without the token, and
    // the first wait belongs to the seed test.
    if (call == "host_sleep 5" && ++sleeps == 1) fake_usb::attach_token({whole(token_block(4))});
  };
  StdoutCapture out;
  EXPECT_EQ(fips_rng_test(0), 1);
  // The hook refers to locals of this test, so it is dropped before they go out of scope.
  platform().on_call = nullptr;

  EXPECT_EQ(out.take(), kSeedingPrompt);
  EXPECT_EQ(token_lookups(), 3) << "one read for the output test, two for the seed test";
  EXPECT_EQ(bulk_reads(), (Calls{"640"}));
  // The log line is the printed prompt without its newline.
  EXPECT_EQ(seeding_events(), (Calls{kSeedingPrompt.substr(0, kSeedingPrompt.size() - 1)}));
  expect_seed_test_left_no_trace();
}

TEST_F(RngSelfTest, MissingTokenInFipsCcIsPromptedForEveryFiveSecondsUnlogged) {
  platform().entropy_token = FIPS_ENTROPY_TOKEN_REQUIRED;
  platform().fips_cc = 1;
  int sleeps = 0;
  platform().on_call = [&](const std::string &call) {
    // The prompt precedes each wait, so three failed reads give three prompts and three sleeps,
    // and the fourth read finds the token. Both blocks are attached together because the seed test
    // follows without another wait.
    if (call == "host_sleep 5" && ++sleeps == 3)
      fake_usb::attach_token({whole(samples(5)), whole(token_block(6))});
  };
  StdoutCapture out;
  EXPECT_EQ(fips_rng_test(0), 1);
  platform().on_call = nullptr;

  EXPECT_EQ(out.take(), kTestPrompt + kTestPrompt + kTestPrompt);
  EXPECT_EQ(platform().calls, (Calls{"host_sleep 5", "host_sleep 5", "host_sleep 5",
                                     "host_random_ioctl " + rec::hex(FIPS_RANDOM_GENERATOR_TEST)}));
  EXPECT_TRUE(platform().events.empty());
  EXPECT_EQ(bulk_reads(), (Calls{"64", "640"}));
}

TEST_F(RngSelfTest, GeneratorTestsOffIsOneCommandOnTheUnitsDevice) {
  fips_disable_rbg_tests();
  EXPECT_EQ(commands(), (std::vector<unsigned long>{FIPS_RANDOM_GENERATOR_TESTS_OFF}));
  EXPECT_EQ(platform().calls, (Calls{"host_random_ioctl " + rec::hex(FIPS_RANDOM_GENERATOR_TESTS_OFF)}));

  // The machine's own device is out of reach through a link in the unit.
  platform().calls.clear();
  platform().random_ioctls.clear();
  fs::remove(at("/dev/urandom"));
  // Taken inside the unit, the absolute target names the link itself. It leads to no device, so no
  // command is issued.
  fs::create_symlink("/dev/urandom", at("/dev/urandom"));
  fips_disable_rbg_tests();
  EXPECT_TRUE(platform().calls.empty());
}

}  // namespace
