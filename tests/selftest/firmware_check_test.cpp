// SPDX-License-Identifier: Apache-2.0
#include <openssl/rsa.h>

#include <climits>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "fips/selftest.h"
#include "tests/support/fixture.h"

namespace {

// Presets the answers the recording platform gives for the root file system and kernel images,
// runs fips_check_firmware, and compares both its result and the full list of recorded calls. An
// image with no entry in the map counts as verified, so the empty map is the passing case. The key
// tests use the same platform, once with a hook that captures the key handed over and once with a
// root too long for a path.
struct FirmwareCase {
  const char *name;
  std::map<std::string, int> answers;  // by image under the root
  int expected;
  bool kernel_checked;
};

// Parameters print by name in test listings.
void PrintTo(const FirmwareCase &c, std::ostream *os) { *os << c.name; }

// Positive and negative answers alike must give 0; both_bad also shows that a bad root file system
// ends the check before the kernel is asked about.
const FirmwareCase kCases[] = {
    {"both_verified", {}, 1, true},
    {"kernel_not_verified", {{"/data/vmlinuz", 1}}, 0, true},
    {"kernel_unreadable", {{"/data/vmlinuz", -1}}, 0, true},
    {"rootfs_not_verified", {{"/data/rootfs.gz", 1}}, 0, false},
    {"rootfs_negative_answer", {{"/data/rootfs.gz", -7}}, 0, false},
    {"both_bad", {{"/data/rootfs.gz", 1}, {"/data/vmlinuz", 1}}, 0, false},
};

class FirmwareCheckTest : public FipsTest, public ::testing::WithParamInterface<FirmwareCase> {};

TEST_P(FirmwareCheckTest, RootFileSystemFirstAndKernelOnlyAfterIt) {
  const FirmwareCase &c = GetParam();
  for (const auto &[image, answer] : c.answers) platform().check_file_results[at(image)] = answer;

  EXPECT_EQ(fips_check_firmware(7), c.expected);

  std::vector<std::string> calls = {"cc_check_file " + at("/data/rootfs.gz") + " " +
                                    at("/data/rootfs.gz.chk") + " 7 key"};
  if (c.kernel_checked)
    calls.push_back("cc_check_file " + at("/data/vmlinuz") + " " + at("/data/vmlinuz.chk") + " 7 key");
  EXPECT_EQ(platform().calls, calls);
}

INSTANTIATE_TEST_SUITE_P(Answers, FirmwareCheckTest, ::testing::ValuesIn(kCases),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

using FirmwareKeyTest = FipsTest;

// The image library is handed the build's key, decoded: re-encoding it gives the key file's bytes.
TEST_F(FirmwareKeyTest, ImageLibraryGetsTheBuildsFirmwareKey) {
  const std::string der = read_file(FIPS_TEST_FIRMWARE_DER);
  // A 2048-bit modulus with a three-byte exponent encodes to 4 + (4 + 257) + 5 = 270 bytes.
  ASSERT_EQ(der.size(), 270u);
  std::vector<std::string> seen;
  platform().on_check_file = [&seen](const char *, rsa_st *key) {
    unsigned char *encoded = nullptr;
    // With a null output pointer i2d_RSAPublicKey allocates the buffer itself, so it is released
    // below.
    int size = i2d_RSAPublicKey(key, &encoded);
    seen.emplace_back(reinterpret_cast<char *>(encoded), size > 0 ? static_cast<std::size_t>(size) : 0);
    OPENSSL_free(encoded);
    EXPECT_EQ(RSA_bits(key), 2048);
  };
  EXPECT_EQ(fips_check_firmware(0), 1);
  // One entry per image, both with the same key.
  EXPECT_EQ(seen, (std::vector<std::string>{der, der}));
}

TEST_F(FirmwareKeyTest, PathsThatDoNotFitFailWithoutChecking) {
  platform().root = "/" + std::string(PATH_MAX, 'r');
  EXPECT_EQ(fips_check_firmware(0), 0);
  EXPECT_TRUE(platform().calls.empty());
}

}  // namespace
