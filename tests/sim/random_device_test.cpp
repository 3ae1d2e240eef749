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

constexpr unsigned long kFeed = 0x40045200;
constexpr unsigned long kGeneratorTest = 0x40045204;
constexpr unsigned long kOtherGeneratorTest = 0x40045205;
constexpr unsigned long kTestsOff = 0x40045206;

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
  unsigned char record[36];
  std::int32_t count = 32;
  std::memcpy(record, &count, sizeof count);
  for (int i = 0; i < 32; ++i) record[4 + i] = static_cast<unsigned char>(0xA0 + i);
  ASSERT_EQ(host_random_ioctl(urandom_, kFeed, record), 0);

  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(record + 4, 32, digest);
  EXPECT_EQ(effects(),
            "random-device command 0x40045200 (feed): count 32, seed sha256 " + to_hex(digest, 4) + "...\n");
  // No part of the seed itself is there.
  EXPECT_EQ(effects().find(to_hex(record + 4, 8)), std::string::npos);
  // The count is reported as given, whatever it says.
  count = -7;
  std::memcpy(record, &count, sizeof count);
  ASSERT_EQ(host_random_ioctl(urandom_, kFeed, record), 0);
  EXPECT_NE(effects().find("(feed): count -7, seed sha256 " + to_hex(digest, 4) + "...\n"),
            std::string::npos);
}

TEST_F(RandomDevice, GeneratorTestsPassUnlessTheUnitIsSetToFailThem) {
  EXPECT_EQ(host_random_ioctl(urandom_, kGeneratorTest, nullptr), 0);
  EXPECT_EQ(host_random_ioctl(urandom_, kOtherGeneratorTest, nullptr), 0);
  std::string error;
  ASSERT_TRUE(sim::set_rng_tests_fail(true, error)) << error;
  errno = 0;
  EXPECT_EQ(host_random_ioctl(urandom_, kGeneratorTest, nullptr), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(host_random_ioctl(urandom_, kOtherGeneratorTest, nullptr), -1);
  // Switching the tests off is not a test: it still answers.
  EXPECT_EQ(host_random_ioctl(urandom_, kTestsOff, nullptr), 0);
  ASSERT_TRUE(sim::set_rng_tests_fail(false, error)) << error;
  EXPECT_EQ(host_random_ioctl(urandom_, kGeneratorTest, nullptr), 0);
  EXPECT_EQ(effects(),
            "random-device command 0x40045204 (generator test): passed\n"
            "random-device command 0x40045205 (generator test): passed\n"
            "random-device command 0x40045204 (generator test): failed, as the unit is set to (rng-fail on)\n"
            "random-device command 0x40045205 (generator test): failed, as the unit is set to (rng-fail on)\n"
            "random-device command 0x40045206 (generator tests off)\n"
            "random-device command 0x40045204 (generator test): passed\n");
}

// A break of this process's own: the tests fail here, and the unit is not set to fail them.
TEST_F(RandomDevice, GeneratorTestsFailForThisProcessOnlyWhenSetHere) {
  sim::fail_rng_tests_here(true);
  errno = 0;
  EXPECT_EQ(host_random_ioctl(urandom_, kGeneratorTest, nullptr), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_FALSE(sim::rng_tests_fail());
  EXPECT_FALSE(std::filesystem::exists(unit_ + "/sim/rng_fail"));
  sim::fail_rng_tests_here(false);
  EXPECT_EQ(host_random_ioctl(urandom_, kOtherGeneratorTest, nullptr), 0);
  EXPECT_EQ(effects(),
            "random-device command 0x40045204 (generator test): failed, as this run is set to (selftest "
            "--break rng)\n"
            "random-device command 0x40045205 (generator test): passed\n");
}

TEST_F(RandomDevice, OtherDescriptorsCommandsAndRecordsAreRefused) {
  // A file of the same name elsewhere is not the unit's device.
  std::filesystem::create_directory(work_ + "/dev");
  std::ofstream(work_ + "/dev/urandom").put('x');
  int other = ::open((work_ + "/dev/urandom").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  unsigned char record[36] = {32};
  const struct {
    int fd;
    unsigned long command;
    void *arg;
    int error;
  } cases[] = {
      {other, kFeed, record, ENOTTY},         {other, kGeneratorTest, nullptr, ENOTTY},
      {other, kTestsOff, nullptr, ENOTTY},    {-1, kGeneratorTest, nullptr, ENOTTY},
      {urandom_, 0x40045201, record, ENOTTY}, {urandom_, kFeed, nullptr, EFAULT},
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
  unsigned char record[36] = {32};
  ASSERT_EQ(host_random_ioctl(urandom_, kFeed, record), 0);
  EXPECT_EQ(sim::random_record().feeds, 1);
  EXPECT_EQ(host_random_ioctl(urandom_, kFeed, nullptr), -1);
  EXPECT_EQ(sim::random_record().feed_refused, "no record");

  // A directory in the device's place opens, but no device is there to take a command.
  ::close(urandom_);
  std::filesystem::remove(unit_ + "/dev/urandom");
  std::filesystem::create_directory(unit_ + "/dev/urandom");
  urandom_ = ::open((unit_ + "/dev/urandom").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(urandom_, 0);
  for (unsigned long command : {kFeed, kGeneratorTest}) {
    errno = 0;
    EXPECT_EQ(host_random_ioctl(urandom_, command, record), -1) << std::hex << command;
    EXPECT_EQ(errno, ENOTTY);
  }
  EXPECT_EQ(sim::random_record().feeds, 1);
  EXPECT_EQ(sim::random_record().feed_refused, "the unit's /dev/urandom is no device");
  EXPECT_EQ(effects().find("passed"), std::string::npos) << effects();
}

}  // namespace
