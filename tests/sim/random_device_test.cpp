// SPDX-License-Identifier: Apache-2.0
// The simulated unit's random device: commands on its own /dev/urandom are
// recorded (a feed as its count and a short digest, never the seed), the
// generator tests fail only when the unit is set to, and a descriptor of any
// other file is refused.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/host.h"
#include "sim/sim.h"
#include "tests/support/hex.h"

namespace {

// The effects line of one command, as the simulator words it.
std::string effect(unsigned long command, const std::string &what) {
  char number[32];
  std::snprintf(number, sizeof number, "0x%lx", command);
  return std::string("random-device command ") + number + " " + what + "\n";
}

class RandomDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/sim_random_device.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    work_ = pattern;
    unit_ = work_ + "/unit";
    ASSERT_EQ(sim_init_unit(unit_.c_str()), 0) << sim_last_error();
    ASSERT_EQ(sim_set_unit(unit_.c_str()), 0) << sim_last_error();
    urandom_ = ::open((unit_ + "/dev/urandom").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(urandom_, 0);
  }
  void TearDown() override {
    if (urandom_ >= 0) ::close(urandom_);
    std::filesystem::remove_all(work_);
  }

  std::string effects() const {
    std::ifstream in(unit_ + "/sim/effects.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string work_;
  std::string unit_;
  int urandom_ = -1;
};

TEST_F(RandomDevice, FeedIsRecordedAsCountAndDigestOnly) {
  fips_feed_record record{FIPS_FEED_SEED_SIZE, {}};
  for (int i = 0; i < FIPS_FEED_SEED_SIZE; ++i) record.seed[i] = static_cast<unsigned char>(0xA0 + i);
  ASSERT_EQ(host_random_ioctl(urandom_, FIPS_RANDOM_FEED, &record), 0);

  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(record.seed, sizeof record.seed, digest);
  EXPECT_EQ(effects(),
            effect(FIPS_RANDOM_FEED, "(feed): count 32, seed sha256 " + to_hex(digest, 4) + "..."));
  // No part of the seed itself is there.
  EXPECT_EQ(effects().find(to_hex(record.seed, 8)), std::string::npos);
  // The count is reported as given, whatever it says.
  record.count = -7;
  ASSERT_EQ(host_random_ioctl(urandom_, FIPS_RANDOM_FEED, &record), 0);
  EXPECT_NE(effects().find("(feed): count -7, seed sha256 " + to_hex(digest, 4) + "...\n"),
            std::string::npos);
}

TEST_F(RandomDevice, GeneratorTestsPassUnlessTheUnitIsSetToFailThem) {
  EXPECT_EQ(host_random_ioctl(urandom_, FIPS_RANDOM_GENERATOR_TEST, nullptr), 0);
  EXPECT_EQ(host_random_ioctl(urandom_, FIPS_RANDOM_GENERATOR_TEST_FLAGGED, nullptr), 0);
  std::string error;
  ASSERT_TRUE(sim::set_rng_tests_fail(true, error)) << error;
  errno = 0;
  EXPECT_EQ(host_random_ioctl(urandom_, FIPS_RANDOM_GENERATOR_TEST, nullptr), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(host_random_ioctl(urandom_, FIPS_RANDOM_GENERATOR_TEST_FLAGGED, nullptr), -1);
  // Switching the tests off is not a test: it still answers.
  EXPECT_EQ(host_random_ioctl(urandom_, FIPS_RANDOM_GENERATOR_TESTS_OFF, nullptr), 0);
  ASSERT_TRUE(sim::set_rng_tests_fail(false, error)) << error;
  EXPECT_EQ(host_random_ioctl(urandom_, FIPS_RANDOM_GENERATOR_TEST, nullptr), 0);
  EXPECT_EQ(effects(), effect(FIPS_RANDOM_GENERATOR_TEST, "(generator test): passed") +
                           effect(FIPS_RANDOM_GENERATOR_TEST_FLAGGED, "(generator test): passed") +
                           effect(FIPS_RANDOM_GENERATOR_TEST,
                                  "(generator test): failed, as the unit is set to (rng-fail on)") +
                           effect(FIPS_RANDOM_GENERATOR_TEST_FLAGGED,
                                  "(generator test): failed, as the unit is set to (rng-fail on)") +
                           effect(FIPS_RANDOM_GENERATOR_TESTS_OFF, "(generator tests off)") +
                           effect(FIPS_RANDOM_GENERATOR_TEST, "(generator test): passed"));
}

// A break of this process's own: the tests fail here, and the unit is not set to fail them.
TEST_F(RandomDevice, GeneratorTestsFailForThisProcessOnlyWhenSetHere) {
  sim::fail_rng_tests_here(true);
  errno = 0;
  EXPECT_EQ(host_random_ioctl(urandom_, FIPS_RANDOM_GENERATOR_TEST, nullptr), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_FALSE(sim::rng_tests_fail());
  EXPECT_FALSE(std::filesystem::exists(unit_ + "/sim/rng_fail"));
  sim::fail_rng_tests_here(false);
  EXPECT_EQ(host_random_ioctl(urandom_, FIPS_RANDOM_GENERATOR_TEST_FLAGGED, nullptr), 0);
  EXPECT_EQ(effects(), effect(FIPS_RANDOM_GENERATOR_TEST,
                              "(generator test): failed, as this run is set to (selftest --break rng)") +
                           effect(FIPS_RANDOM_GENERATOR_TEST_FLAGGED, "(generator test): passed"));
}

TEST_F(RandomDevice, OtherDescriptorsCommandsAndRecordsAreRefused) {
  // A file of the same name elsewhere is not the unit's device.
  std::filesystem::create_directory(work_ + "/dev");
  std::ofstream(work_ + "/dev/urandom").put('x');
  int other = ::open((work_ + "/dev/urandom").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  fips_feed_record feed{FIPS_FEED_SEED_SIZE, {}};
  void *record = &feed;
  const struct {
    int fd;
    unsigned long command;
    void *arg;
    int error;
  } cases[] = {
      {other, FIPS_RANDOM_FEED, record, ENOTTY},
      {other, FIPS_RANDOM_GENERATOR_TEST, nullptr, ENOTTY},
      {other, FIPS_RANDOM_GENERATOR_TESTS_OFF, nullptr, ENOTTY},
      {-1, FIPS_RANDOM_GENERATOR_TEST, nullptr, ENOTTY},
      {urandom_, FIPS_RANDOM_FEED + 1, record, ENOTTY},
      {urandom_, FIPS_RANDOM_FEED, nullptr, EFAULT},
  };
  for (const auto &c : cases) {
    errno = 0;
    EXPECT_EQ(host_random_ioctl(c.fd, c.command, c.arg), -1) << std::hex << c.command;
    EXPECT_EQ(errno, c.error) << std::hex << c.command;
  }
  ::close(other);
  std::string log = effects();
  EXPECT_EQ(log.find("passed"), std::string::npos) << log;
  EXPECT_EQ(log.find("(feed):"), std::string::npos) << log;
  EXPECT_EQ(log.find("(generator tests off)"), std::string::npos) << log;
}

// Seeding answers nothing, so the unit's own record is what tells a run that
// fed the kernel from one that did not.
TEST_F(RandomDevice, TheRecordCountsTheFeedsTakenAndSaysWhyOneWasRefused) {
  sim::random_record() = {};
  fips_feed_record feed{FIPS_FEED_SEED_SIZE, {}};
  void *record = &feed;
  ASSERT_EQ(host_random_ioctl(urandom_, FIPS_RANDOM_FEED, record), 0);
  EXPECT_EQ(sim::random_record().feeds, 1);
  EXPECT_EQ(host_random_ioctl(urandom_, FIPS_RANDOM_FEED, nullptr), -1);
  EXPECT_EQ(sim::random_record().feed_refused, "no record");

  // A directory in the device's place opens, but no device is there to take a command.
  ::close(urandom_);
  std::filesystem::remove(unit_ + "/dev/urandom");
  std::filesystem::create_directory(unit_ + "/dev/urandom");
  urandom_ = ::open((unit_ + "/dev/urandom").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(urandom_, 0);
  for (unsigned long command : {FIPS_RANDOM_FEED, FIPS_RANDOM_GENERATOR_TEST}) {
    errno = 0;
    EXPECT_EQ(host_random_ioctl(urandom_, command, record), -1) << std::hex << command;
    EXPECT_EQ(errno, ENOTTY);
  }
  EXPECT_EQ(sim::random_record().feeds, 1);
  EXPECT_EQ(sim::random_record().feed_refused, "the unit's /dev/urandom is no device");
  EXPECT_EQ(effects().find("passed"), std::string::npos) << effects();
}

}  // namespace
