// SPDX-License-Identifier: Apache-2.0
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <optional>

#include "fips/entropy.h"
#include "tests/entropy/seeding_support.h"
#include "tests/support/failing_calls.h"
#include "tests/support/pause_waker.h"
#include "tests/support/wipe_watch.h"

namespace {

namespace fs = std::filesystem;
using Calls = std::vector<std::string>;

// Paths here are the unit's fixed names: write_bytes and read_bytes take them as they stand, while
// direct filesystem calls need at() around them to reach the test's own tree.
constexpr const char *kState = "/data/etc/prng_state";
constexpr const char *kRandom = "/dev/random";
// Compared byte for byte, so the two spaces before "to" count. Standard output carries it with a
// newline, the event log without one.
const std::string kPrompt = "Please insert entropy token  to complete RNG seeding";

// Runs 0xC0 to 0xDF, the pattern the random source in the first test writes. A result equal to
// this came from the generator, not from the fallback or the token.
Bytes generator_output() {
  Bytes b(32);
  for (int i = 0; i < 32; ++i) b[static_cast<std::size_t>(i)] = static_cast<unsigned char>(0xC0 + i);
  return b;
}

// The product is cut to one byte: index 1 gives 0x90 ^ 0x0B = 0x9B, and index 31 gives 0xC5 from
// 341. No byte comes out zero, so a state that was read differs at every position from an absent
// one taken as zeros.
Bytes saved_state() {
  Bytes b(32);
  for (int i = 0; i < 32; ++i) b[static_cast<std::size_t>(i)] = static_cast<unsigned char>(0x90 ^ (i * 11));
  return b;
}

// Builds the expected argument of the feed command: a four-byte little-endian 32, then the seed,
// 36 bytes for a full seed. The count is fixed rather than taken from the argument, so pass
// 32-byte seeds.
Bytes feed_record(const Bytes &seed) {
  Bytes record(4 + seed.size(), 0);
  record[0] = 32;
  std::copy(seed.begin(), seed.end(), record.begin() + 4);
  return record;
}

// Each test sets the token mode, the files and the fake token, calls one of the three entry
// points, and then compares what the platform recorded (calls, messages, feeds, events) with the
// bytes handed out and the state file.
class SeedingRunTest : public SeedingTest {
 protected:
  // The buffer starts as 0xEE throughout so that an entry point which hands out nothing can be
  // told from one that wrote a seed.
  Bytes run(void (*entry)(unsigned char *)) {
    Bytes out(32, 0xEE);
    entry(out.data());
    return out;
  }

  // Nothing of a finished seeding happened: no feed, no generator call, no
  // saved state, no log line.
  void expect_nothing_put_to_use(const Bytes &state_before) {
    // Needs the recorded calls, feeds and events cleared since the last successful seeding, or
    // that one's traces fail the checks. Other log texts are allowed, as a run that enters error
    // mode logs too.
    EXPECT_TRUE(platform().random_ioctls.empty());
    EXPECT_EQ(count_calls("get_rnd_bytes 32"), 0);
    EXPECT_EQ(read_bytes(kState), state_before);
    for (const std::string &text : seeding_events())
      EXPECT_EQ(text.find("successfully"), std::string::npos) << text;
  }
};

// With the token unused, the fallback seed goes to the random device first and 32 generator bytes
// are drawn after it. Those bytes, not the fallback seed, are handed out and saved. Both entry
// points must behave alike except for the verb they log.
TEST_F(SeedingRunTest, OldMethodSeedIsFedThenReplacedSavedAndLogged) {
  const std::pair<void (*)(unsigned char *), const char *> entries[] = {{init_seeds_prng, "Seeding"},
                                                                        {reseed_prng, "Reseeding"}};
  for (const auto &[entry, verb] : entries) {
    SCOPED_TRACE(verb);
    // The second round must not see the first one's state file or records, so everything the
    // seeding reads is set up again below.
    rec::reset(root_);
    platform().random_source = [](unsigned char *b, int n) {
      for (int i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(0xC0 + i);
    };
    platform().entropy_token = FIPS_ENTROPY_TOKEN_NOT_USED;
    nCfg_debug_zone = &zone_;
    fake_usb::reset();
    // A working token is present on purpose: an empty USB call list then proves that the mode kept
    // it untouched, not that there was nothing to find.
    fake_usb::attach_token({whole(token_block(1))});
    Bytes random = token_block(9);
    random.resize(16);
    write_bytes(kRandom, random);
    write_bytes(kState, saved_state());

    Bytes out = run(entry);

    EXPECT_TRUE(fake_usb::calls().empty()) << "the token was touched while not used";
    // The whole list is compared, so the order is fixed too: the device read is reported, the seed
    // fed, the output drawn, and success logged last.
    EXPECT_EQ(platform().calls, (Calls{"message", "host_random_ioctl " + rec::hex(FIPS_RANDOM_FEED),
                                       "get_rnd_bytes 32", "log_system_event 10000038"}));
    EXPECT_EQ(platform().messages, (Calls{"read 16 bytes from /dev/random\n"}));
    ASSERT_EQ(platform().random_ioctls.size(), 1u);
    EXPECT_EQ(platform().random_ioctls[0].command, FIPS_RANDOM_FEED);
    // The fed record is the only place where the fallback seed itself can be seen, since the
    // output and the state file hold generator bytes.
    EXPECT_EQ(platform().random_ioctls[0].feed,
              feed_record(fallback_seed(saved_state(), random, platform().jiffies)));
    EXPECT_EQ(out, generator_output());
    EXPECT_EQ(read_bytes(kState), generator_output());
    EXPECT_EQ(file_mode(at(kState)), 0600);
    EXPECT_EQ(seeding_events(), (Calls{std::string(verb) + " successfully from the old method"}));
  }
}

// Crosses eight conditions of the random device with three of the saved state. The device counts
// only if it yields 16 bytes; otherwise the serial number takes their place. test_prng hands out
// the raw fallback seed, so the mixing can be compared directly.
TEST_F(SeedingRunTest, FallbackBytesOfATestRun) {
  struct Case {
    const char *what;
    std::function<void()> prepare;
    bool device_bytes;  // else the serial number
  };
  // Four bytes more than the fallback takes, so the expected block below is the first 16 and the
  // message must still say 16.
  Bytes random = token_block(4);
  random.resize(20);
  const Case cases[] = {
      {"sixteen of twenty bytes", [&] { write_bytes(kRandom, random); }, true},
      {"absent", [] {}, false},
      {"short", [&] { write_bytes(kRandom, Bytes(random.begin(), random.begin() + 5)); }, false},
      {"empty", [&] { write_bytes(kRandom, {}); }, false},
      {"a directory", [&] { fs::create_directory(at(kRandom)); }, false},
      {"a FIFO without writer", [&] { ASSERT_EQ(::mkfifo(at(kRandom).c_str(), 0600), 0); }, false},
      // An absolute link names the unit's own files, never the machine's.
      {"a link to /etc/passwd", [&] { fs::create_symlink("/etc/passwd", at(kRandom)); }, false},
      {"a link inside the unit",
       [&] {
         write_bytes("/data/etc/pool", random);
         fs::create_symlink("/data/etc/pool", at(kRandom));
       },
       true},
  };
  const std::pair<const char *, std::optional<Bytes>> states[] = {
      {"no state", std::nullopt}, {"saved state", saved_state()}, {"short state", Bytes(10, 0x3c)}};
  for (const Case &c : cases) {
    for (const auto &[state_name, state] : states) {
      SCOPED_TRACE(std::string(c.what) + ", " + state_name);
      // Earlier rounds may have left a directory, a FIFO or a link under this name. remove_all
      // deletes a link itself, not its target.
      fs::remove_all(at(kRandom));
      fs::remove(at(kState));
      platform().calls.clear();
      platform().messages.clear();
      c.prepare();
      if (state) write_bytes(kState, *state);

      Bytes out = run(test_prng);

      Bytes block = c.device_bytes ? Bytes(random.begin(), random.begin() + 16) : serial_block();
      // A missing state is passed as an empty block, a short one with its ten bytes.
      EXPECT_EQ(hex_of(out), hex_of(fallback_seed(state.value_or(Bytes{}), block, platform().jiffies)));
      EXPECT_EQ(platform().messages, (Calls{c.device_bytes ? "read 16 bytes from /dev/random\n"
                                                           : "SN_real = " + std::string(kSerial) + "\n"}));
      // The one message is all a test run may cause on the platform here: no feed, no generator
      // draw, no log entry.
      EXPECT_EQ(platform().calls, (Calls{"message"}));
      expect_nothing_put_to_use(state.value_or(Bytes{}));
    }
  }
}

// Pins the layout of the fallback seed. With no random device and no identity record the 16-byte
// block adds nothing, so XORing the output with the saved state leaves just what was mixed into
// each word.
TEST_F(SeedingRunTest, FallbackWordsLieWhereTheyShould) {
  const Bytes state = saved_state();
  write_bytes(kState, state);
  nCfg_debug_zone = nullptr;
  Bytes out = run(test_prng);

  // No identity record: the random block is all zero, so the state shows through.
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 16), Bytes(state.begin(), state.begin() + 16));
  EXPECT_EQ(platform().messages, (Calls{"SN_real = (none)\n"}));
  // Takes a word back out in little-endian order: index 4 covers bytes 16 to 19, so for 0x55667788
  // byte 16 must differ from the state by 0x88 and byte 19 by 0x55.
  auto word = [&](std::size_t index) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
      value |= static_cast<std::uint32_t>(out[4 * index + i] ^ state[4 * index + i]) << (8 * i);
    return value;
  };
  EXPECT_EQ(word(4), 0x55667788u);
  // The function's address is cut to its low 32 bits, so on a 64-bit build the upper half does not
  // take part.
  EXPECT_EQ(word(5), static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&init_seeds_prng)));
  // The last eight bytes pass through from the state unchanged.
  EXPECT_EQ(Bytes(out.begin() + 24, out.end()), Bytes(state.begin() + 24, state.end()));
}

// A token seed is used as it is: the conditioned block is fed, handed out and saved, with no
// generator draw in between, unlike the fallback.
TEST_F(SeedingRunTest, TokenSeedIsTheConditionedBlock) {
  for (int mode : {1, 4}) {
    for (int cc : {0, 1}) {
      SCOPED_TRACE("mode " + std::to_string(mode) + ", FIPS-CC " + std::to_string(cc));
      platform().entropy_token = mode;
      platform().fips_cc = cc;
      platform().calls.clear();
      platform().events.clear();
      platform().random_ioctls.clear();
      fake_usb::reset();
      // The salts are 1, 2, 4 and 5 over the four rounds, so a seed or state left from an earlier
      // round cannot match.
      Bytes block = token_block(mode + cc);
      fake_usb::attach_token({whole(block)});

      Bytes out = run(init_seeds_prng);

      EXPECT_EQ(hex_of(out), conditioned(block));
      EXPECT_EQ(token_lookups(), 1);
      EXPECT_EQ(platform().calls,
                (Calls{"host_random_ioctl " + rec::hex(FIPS_RANDOM_FEED), "log_system_event 10000038"}));
      ASSERT_EQ(platform().random_ioctls.size(), 1u);
      EXPECT_EQ(platform().random_ioctls[0].feed, feed_record(out));
      EXPECT_EQ(read_bytes(kState), out);
      EXPECT_EQ(seeding_events(), (Calls{"Seeding successfully from the entropy token"}));
    }
  }
}

// In optional mode one failed lookup is enough: no sleep, no prompt on standard output, and the
// fallback completes the reseeding.
TEST_F(SeedingRunTest, OptionalTokenMissingFallsBackAtOnce) {
  platform().entropy_token = FIPS_ENTROPY_TOKEN_OPTIONAL;
  StdoutCapture stdout_text;
  run(reseed_prng);
  EXPECT_EQ(stdout_text.take(), "");
  EXPECT_EQ(token_lookups(), 1);
  EXPECT_EQ(count_calls("host_sleep 5"), 0);
  EXPECT_EQ(seeding_events(), (Calls{"Reseeding successfully from the old method"}));
}

// In required mode a failed lookup is followed by a five-second sleep and another try. The token
// appears during the fifteenth sleep, so the sixteenth lookup succeeds, after prompts at failures
// 1, 8 and 15.
TEST_F(SeedingRunTest, RequiredTokenIsWaitedForAndAnnouncedEverySeventhTime) {
  platform().entropy_token = FIPS_ENTROPY_TOKEN_REQUIRED;
  Bytes block = token_block(7);
  int sleeps = 0;
  platform().on_call = [&](const std::string &call) {
    // The counter moves only when the call is the sleep, as && stops before it otherwise.
    // Attaching from inside the hook fixes the moment without a second thread.
    if (call == "host_sleep 5" && ++sleeps == 15) fake_usb::attach_token({whole(block)});
  };
  StdoutCapture stdout_text;
  Bytes out = run(init_seeds_prng);
  // The hook refers to locals of this test and must not outlive them.
  platform().on_call = nullptr;

  EXPECT_EQ(stdout_text.take(), kPrompt + "\n" + kPrompt + "\n" + kPrompt + "\n");
  EXPECT_EQ(sleeps, 15);
  EXPECT_EQ(token_lookups(), 16);
  EXPECT_EQ(hex_of(out), conditioned(block));
  EXPECT_EQ(seeding_events(),
            (Calls{kPrompt, kPrompt, kPrompt, "Seeding successfully from the entropy token"}));
  // Announced at the first failed read, then at the eighth and the fifteenth.
  Calls announcements;
  int failed = 0;
  for (const std::string &call : platform().calls) {
    // A prompt is logged before the sleep of its own round, so the sleeps seen so far plus one
    // give the failure it belongs to: seven sleeps mean the eighth. The success entry comes after
    // sleep 15 and is kept out by the limit.
    if (call == "host_sleep 5") ++failed;
    if (call == "log_system_event 10000038" && failed < 15)
      announcements.push_back(std::to_string(failed + 1));
  }
  EXPECT_EQ(announcements, (Calls{"1", "8", "15"}));
}

// The mode is read again while waiting. It changes during the second sleep, so the third lookup is
// the last: its failure leads to the fallback instead of another wait, with just the first prompt
// shown.
TEST_F(SeedingRunTest, WaitEndsWhenTheTokenStopsBeingRequired) {
  platform().entropy_token = FIPS_ENTROPY_TOKEN_REQUIRED;
  int sleeps = 0;
  platform().on_call = [&](const std::string &call) {
    if (call == "host_sleep 5" && ++sleeps == 2) platform().entropy_token = FIPS_ENTROPY_TOKEN_OPTIONAL;
  };
  StdoutCapture stdout_text;
  run(init_seeds_prng);
  platform().on_call = nullptr;
  EXPECT_EQ(stdout_text.take(), kPrompt + "\n");
  EXPECT_EQ(token_lookups(), 3);
  EXPECT_EQ(seeding_events(), (Calls{kPrompt, "Seeding successfully from the old method"}));
}

// The same block is tried twice: outside FIPS-CC mode it is conditioned and used like any other,
// inside it the run of equal bytes leads to error mode and shutdown before anything is fed, saved
// or handed out.
TEST_F(SeedingRunTest, StuckTokenIsHealthTestedOnlyInFipsCcMode) {
  platform().entropy_token = FIPS_ENTROPY_TOKEN_OPTIONAL;
  // The whole block is tested: a run at its very start or end counts too.
  for (std::size_t start : {std::size_t{0}, std::size_t{300}, std::size_t{630}}) {
    SCOPED_TRACE("ten equal bytes from " + std::to_string(start));
    Bytes block = stuck_block(2, start);
    platform().fips_cc = 0;
    platform().calls.clear();
    platform().events.clear();
    platform().random_ioctls.clear();
    fake_usb::reset();
    fake_usb::attach_token({whole(block)});
    Bytes out = run(init_seeds_prng);
    EXPECT_EQ(hex_of(out), conditioned(block)) << "outside FIPS-CC mode the test is not run";

    platform().fips_cc = 1;
    platform().calls.clear();
    platform().events.clear();
    platform().random_ioctls.clear();
    fake_usb::reset();
    fake_usb::attach_token({whole(block)});
    // The first half saved the seed of this very block. Without another state here, the check for
    // a repeated seed could cause the error and hide a health test that did not run.
    write_bytes(kState, saved_state());
    {
      StdoutCapture swallowed;
      rec::PauseWaker waker;
      out = run(init_seeds_prng);
    }
    EXPECT_EQ(count_calls("sys_shutdown"), 1);
    ASSERT_FALSE(platform().events.empty());
    EXPECT_EQ(platform().events.front().text, "Entering FIPS Error Mode[self-test]: init PRNG");
    EXPECT_EQ(out, Bytes(32, 0xEE)) << "a seed that failed the test was handed out";
    expect_nothing_put_to_use(saved_state());
  }
}

// In FIPS-CC mode a token seed equal to the saved state is refused and the token read again, up to
// ten reads in all. Nine repeats still succeed on the tenth read; a tenth repeat enters error
// mode.
TEST_F(SeedingRunTest, SeedRepeatingTheSavedStateIsRejectedTenTimesAtMost) {
  platform().entropy_token = FIPS_ENTROPY_TOKEN_REQUIRED;
  Bytes stuck = token_block(3), fresh = token_block(5);
  // The comparison is between conditioned seed and state file, so the file must hold what the
  // repeated block conditions to. The block itself has no equal neighbours and passes the health
  // test.
  Bytes repeated = from_hex(conditioned(stuck));

  struct Case {
    const char *what;
    int cc;
    int repeats;
    bool state;
    int lookups;
    bool error_mode;
  };
  const Case cases[] = {
      {"nine repeats, FIPS-CC", 1, 9, true, 10, false},
      {"ten repeats, FIPS-CC", 1, 10, true, 10, true},
      {"ten repeats, FIPS-CC off", 0, 10, true, 1, false},
      {"ten repeats, no state file", 1, 10, false, 1, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    platform().fips_cc = c.cc;
    platform().calls.clear();
    platform().events.clear();
    platform().random_ioctls.clear();
    // A successful case replaces the state, so each case starts by writing its own or none.
    fs::remove(at(kState));
    if (c.state) write_bytes(kState, repeated);
    std::vector<fake_usb::Read> reads(static_cast<std::size_t>(c.repeats), whole(stuck));
    // The good block waits behind the repeats in every case, so an eleventh read after ten repeats
    // would show up as a success rather than pass unnoticed.
    reads.push_back(whole(fresh));
    fake_usb::reset();
    fake_usb::attach_token(reads);

    Bytes out;
    {
      StdoutCapture swallowed;
      rec::PauseWaker waker;
      out = run(init_seeds_prng);
    }
    EXPECT_EQ(token_lookups(), c.lookups);
    EXPECT_EQ(count_calls("sys_shutdown"), c.error_mode ? 1 : 0);
    if (c.error_mode) {
      ASSERT_FALSE(platform().events.empty());
      EXPECT_EQ(platform().events.front().text, "Entering FIPS Error Mode[self-test]: init PRNG");
      expect_nothing_put_to_use(repeated);
    } else {
      // One lookup means that the repeated seed was accepted at once, either because FIPS-CC mode
      // is off or because there was no state to compare it with.
      EXPECT_EQ(hex_of(out), c.lookups == 1 ? hex_of(repeated) : conditioned(fresh));
      EXPECT_EQ(read_bytes(kState), out);
    }
  }
}

// A test run takes a null output and still reads the token. The call list is empty, without even
// the message the fallback would print.
TEST_F(SeedingRunTest, TestRunReadsTheTokenAndPutsNothingToUse) {
  platform().entropy_token = FIPS_ENTROPY_TOKEN_REQUIRED;
  platform().fips_cc = 1;
  write_bytes(kState, saved_state());
  fake_usb::attach_token({whole(token_block(8))});
  test_prng(nullptr);
  EXPECT_EQ(token_lookups(), 1);
  EXPECT_TRUE(platform().calls.empty());
  expect_nothing_put_to_use(saved_state());
}

// A null output only drops the handing out: the seed is still fed, saved and logged.
TEST_F(SeedingRunTest, SeedingWithoutOutputIsComplete) {
  platform().entropy_token = FIPS_ENTROPY_TOKEN_OPTIONAL;
  Bytes block = token_block(6);
  fake_usb::attach_token({whole(block)});
  init_seeds_prng(nullptr);
  EXPECT_EQ(hex_of(read_bytes(kState)), conditioned(block));
  EXPECT_EQ(platform().random_ioctls.size(), 1u);
  EXPECT_EQ(seeding_events(), (Calls{"Seeding successfully from the entropy token"}));
}

// Without the key phrase the block cannot be conditioned. The token was found and read once, but
// its raw bytes are not used: the fallback takes over and the log names the old method.
TEST_F(SeedingRunTest, FailedDigestLeavesTheSeedToTheFallback) {
  platform().entropy_token = FIPS_ENTROPY_TOKEN_OPTIONAL;
  platform().key_phrase.reset();
  fake_usb::attach_token({whole(token_block(6))});
  Bytes out = run(init_seeds_prng);
  EXPECT_EQ(token_lookups(), 1);
  EXPECT_EQ(out, generator_output());
  EXPECT_EQ(seeding_events(), (Calls{"Seeding successfully from the old method"}));
}

// The feed goes through /dev/urandom, while the fallback reads its bytes from /dev/random. Losing
// the former is reported, yet the generator output is still handed out, saved and logged as a
// success.
TEST_F(SeedingRunTest, MissingRandomDeviceSkipsOnlyTheFeed) {
  fs::remove(at("/dev/urandom"));
  Bytes out = run(init_seeds_prng);
  EXPECT_TRUE(platform().random_ioctls.empty());
  EXPECT_EQ(platform().messages.back(), "Failed to initialize PRNG, 84.\n");
  EXPECT_EQ(read_bytes(kState), out);
  EXPECT_EQ(seeding_events(), (Calls{"Seeding successfully from the old method"}));
}

// The looser mode is set explicitly so that the result does not depend on the umask: saving must
// leave 0600 even where a wider file stood before.
TEST_F(SeedingRunTest, ExistingStateFileIsNarrowedToItsOwner) {
  write_bytes(kState, saved_state());
  ASSERT_EQ(::chmod(at(kState).c_str(), 0644), 0);
  Bytes out = run(reseed_prng);
  EXPECT_EQ(file_mode(at(kState)), 0600);
  EXPECT_EQ(read_bytes(kState), out);
}

// Whatever stands at the state's name, seeding goes on: the fallback is fed as if there were no
// state, the failed save is the last message, and the object found there is left alone.
TEST_F(SeedingRunTest, StateThatIsNoRegularFileIsNeitherReadNorWritten) {
  struct Case {
    const char *what;
    std::function<void()> prepare;
    std::function<void()> check;
  };
  const Case cases[] = {
      {"a directory", [&] { fs::create_directory(at(kState)); },
       [&] { EXPECT_TRUE(fs::is_directory(at(kState))); }},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(at(kState).c_str(), 0600), 0); },
       [&] { EXPECT_TRUE(fs::is_fifo(at(kState))); }},
      // An absolute link names the unit's own files: the machine's stay as they are.
      {"a link out of the unit",
       [&] {
         // The outside file has exactly the length of a valid state, so following the link would
         // change the fed seed and be noticed.
         write_file(outside("prng_state"), std::string(32, 'x'));
         fs::create_symlink(outside("prng_state"), at(kState));
       },
       [&] { EXPECT_EQ(read_file(outside("prng_state")), std::string(32, 'x')); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(at(kState));
    platform().messages.clear();
    platform().random_ioctls.clear();
    c.prepare();
    platform().fips_cc = 1;
    run(init_seeds_prng);
    // Read as no state at all: the fallback starts from zeros.
    ASSERT_EQ(platform().random_ioctls.size(), 1u);
    EXPECT_EQ(platform().random_ioctls.back().feed,
              feed_record(fallback_seed({}, serial_block(), platform().jiffies)));
    EXPECT_EQ(platform().messages.back(), "Failed to save PRNG state\n");
    c.check();
  }
}

// Reading and saving treat a link differently: the seed fed must be built from the linked state,
// while the save fails and leaves both the link and its target as they were.
TEST_F(SeedingRunTest, StateLinkInsideTheUnitIsReadButNotWrittenThrough) {
  write_bytes("/data/etc/elsewhere", saved_state());
  fs::create_symlink("/data/etc/elsewhere", at(kState));
  run(reseed_prng);
  ASSERT_EQ(platform().random_ioctls.size(), 1u);
  EXPECT_EQ(platform().random_ioctls.back().feed,
            feed_record(fallback_seed(saved_state(), serial_block(), platform().jiffies)));
  // The state is replaced whole, never through a link: one at its name is refused.
  EXPECT_EQ(read_bytes("/data/etc/elsewhere"), saved_state());
  EXPECT_TRUE(fs::is_symlink(at(kState)));
  EXPECT_EQ(platform().messages.back(), "Failed to save PRNG state\n");
}

// A state that could not be written whole, cut short by a full disk or lost
// to a failure reported only at close, is reported, and the saved state stays
// as it was: never a short one that the next run would take.
TEST_F(SeedingRunTest, StateNotWrittenWholeIsReported) {
  for (bool at_close : {false, true}) {
    SCOPED_TRACE(at_close ? "close fails" : "write cut short");
    platform().messages.clear();
    write_bytes(kState, saved_state());
    {
      // Both faults live in this inner scope, so the limit and the failing close are gone before
      // the state is read back.
      std::optional<FileSizeLimit> limit;
      std::optional<FailingCall> fault;
      if (at_close) {
        // The failure is tied to the temporary file beside the state, as the new state is written
        // there before it takes the old one's name.
        fault.emplace(FailingCall::kClose, at("/data/etc/.prng_state.*"), EIO);
      } else {
        // Sixteen bytes is half a state, so the write starts but cannot finish.
        limit.emplace(16);
      }
      run(init_seeds_prng);
      // Guards against a close that never met the fault, in which case the checks below would say
      // nothing about it.
      EXPECT_TRUE(!fault || fault->hit());
    }
    EXPECT_EQ(read_bytes(kState), saved_state());
    EXPECT_THAT(platform().messages, ::testing::Contains("Failed to save PRNG state\n"));
  }
}

// The feed record holds the seed: it is wiped once the random device has it.
TEST_F(SeedingRunTest, FeedRecordIsWipedAfterTheFeed) {
  WipeWatch watch;
  Bytes fed;
  // The hook runs while the record is still filled, so it copies the bytes and starts watching
  // their memory before the seeding gets control back. Returning 0 lets the feed count as done.
  platform().random_ioctl = [&watch, &fed](int, unsigned long command, void *record) {
    if (command == FIPS_RANDOM_FEED) {
      const auto *bytes = static_cast<const unsigned char *>(record);
      fed.assign(bytes, bytes + sizeof(fips_feed_record));
      watch.watch(record, sizeof(fips_feed_record));
    }
    return 0;
  };
  run(init_seeds_prng);
  ASSERT_TRUE(watch.watched());
  // A record that was zero all along would also look wiped, so the copy must hold something else.
  // An empty copy fails here too.
  EXPECT_NE(fed, Bytes(fed.size(), 0)) << "the record held the seed";
  EXPECT_TRUE(watch.wiped());
}

}  // namespace
