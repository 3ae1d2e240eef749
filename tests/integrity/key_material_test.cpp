// SPDX-License-Identifier: Apache-2.0
#include <array>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "fips/integrity.h"
#include "tests/integrity/reference.h"
#include "tests/support/fixture.h"
#include "tests/support/wipe_watch.h"

namespace {

using KeyMaterialTest = FipsTest;

TEST_F(KeyMaterialTest, GetKeyCopiesAtMostThePhraseAndNothingBeyond) {
  const auto &phrase = rec::test_key_phrase();
  struct Case {
    int len;
    std::size_t copied;
  };
  // The phrase is 108 bytes long, so 200 is cut to 108, while smaller lengths are taken as given.
  // Zero and negative lengths copy nothing and still count as success: the buffer's own address
  // comes back, not null.
  for (Case c : {Case{200, 108}, Case{108, 108}, Case{16, 16}, Case{1, 1}, Case{0, 0}, Case{-4, 0}}) {
    SCOPED_TRACE(c.len);
    std::array<unsigned char, 256> buffer;
    // The fill shows where writing stopped. For length 200 the bytes from 108 on must still be
    // 0xEE, so the unused part of the request is not padded with zeros either.
    buffer.fill(0xEE);
    EXPECT_EQ(fips_get_key(buffer.data(), c.len), buffer.data());
    EXPECT_EQ(std::memcmp(buffer.data(), phrase.data(), c.copied), 0);
    for (std::size_t i = c.copied; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xEE) << "byte " << i;
  }
}

// Known answers computed outside the library with
// `openssl dgst -sha256 -mac HMAC -macopt hexkey:746573742d7068726173653a30313233`,
// the first 16 bytes of the tests' phrase.
TEST_F(KeyMaterialTest, HmacMatchesKnownAnswers) {
  struct Case {
    std::string message;
    const char *digest;
  };
  // The empty message, one shorter than a SHA-256 block, and one of 23 blocks of 64 bytes with 28
  // bytes left over.
  const Case cases[] = {
      {"", "7fecc7988bb6adbda2df017b9e217c4d2a99fcac8626a23ba52de72356f8f112"},
      {"abc", "be1bd154d61c3119b5d836bcc3a3aa497ee5961894ae9706dc54b4daee4cc4e3"},
      {std::string(1500, 'x'), "8715cd0ef69385e5583e8d8ad794e83e26c1aeb7c40bb6bcfde7e56f246bb8d8"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message.size());
    unsigned char out[32];
    ASSERT_EQ(fips_hmac_sha256_hash(reinterpret_cast<const unsigned char *>(c.message.data()),
                                    static_cast<int>(c.message.size()), out),
              0);
    EXPECT_EQ(to_hex(out, sizeof out), c.digest);
  }
}

TEST_F(KeyMaterialTest, HmacKeyIsTheFirstSixteenBytesOfThePlatformsPhrase) {
  rec::KeyPhrase phrase;
  // Letters A to Z in turn, so byte 15 is 'P' and byte 16 is 'Q', the two on either side of the
  // key's end.
  for (std::size_t i = 0; i < phrase.size(); ++i) phrase[i] = static_cast<unsigned char>('A' + i % 26);
  const std::string message = "seed material";
  // Captures the phrase by reference and hands it to the platform anew on each call, so the bit
  // flips below take effect at the next digest.
  auto digest = [&] {
    platform().key_phrase = phrase;
    unsigned char out[32];
    EXPECT_EQ(fips_hmac_sha256_hash(reinterpret_cast<const unsigned char *>(message.data()),
                                    static_cast<int>(message.size()), out),
              0);
    return to_hex(out, sizeof out);
  };
  const std::string first = digest();
  EXPECT_EQ(first, reference_hmac(message, phrase));
  // This flip stays in place for the last digest too; as it has no effect, the difference seen
  // there comes from byte 15 alone.
  phrase[16] ^= 1;  // beyond the key: no effect
  EXPECT_EQ(digest(), first);
  phrase[15] ^= 1;  // inside it
  EXPECT_NE(digest(), first);
}

TEST_F(KeyMaterialTest, HmacRejectsBadArgumentsWithoutWriting) {
  unsigned char out[32];
  std::memset(out, 0x5A, sizeof out);
  const unsigned char data[1] = {1};
  EXPECT_EQ(fips_hmac_sha256_hash(data, 1, nullptr), -1);
  EXPECT_EQ(fips_hmac_sha256_hash(data, -1, out), -1);
  // A null pointer is refused only together with a length; the same pointer with length 0 is
  // accepted further down.
  EXPECT_EQ(fips_hmac_sha256_hash(nullptr, 4, out), -1);
  // Must precede the successful call, which overwrites the fill.
  for (unsigned char byte : out) ASSERT_EQ(byte, 0x5A);
  // No data and no length is the empty message.
  ASSERT_EQ(fips_hmac_sha256_hash(nullptr, 0, out), 0);
  EXPECT_EQ(to_hex(out, sizeof out), reference_hmac(""));
}

// Without the phrase nothing runs under an empty key: every user of it fails.
TEST_F(KeyMaterialTest, EveryUserFailsWithoutThePhrase) {
  std::filesystem::create_directories(at("/data/config"));
  write_file(at("/data/config/system.conf"), "hostname unit\n");
  platform().fips_cc = 1;
  // Records the hashes while the phrase is still there. Without them the later check could fail
  // for want of a record, and its -1 would say nothing about the phrase.
  ASSERT_EQ(fips_hash_vpn_cfg(0), 0);
  platform().key_phrase.reset();

  std::array<unsigned char, 32> buffer;
  buffer.fill(0xEE);
  EXPECT_EQ(fips_get_key(buffer.data(), 16), nullptr);
  unsigned char out[32];
  std::memset(out, 0x5A, sizeof out);
  const unsigned char data[3] = {'a', 'b', 'c'};
  EXPECT_EQ(fips_hmac_sha256_hash(data, 3, out), -1);
  for (std::size_t i = 0; i < 32; ++i) {
    ASSERT_EQ(buffer[i], 0xEE);
    ASSERT_EQ(out[i], 0x5A);
  }
  // Runs before the hashing below, after which the hash file reads back empty and there would be
  // no record left to check. The failed hashing thus leaves no earlier hashes that could pass for
  // current ones.
  EXPECT_EQ(fips_check_vpn_cfg(0), -1);
  EXPECT_EQ(fips_hash_vpn_cfg(0), -1);
  EXPECT_EQ(read_file(at("/data/etc/fips_vpn_cfg_hashs.dat")), "");
}

// The key phrase lives only for the call that needs it: the buffer the
// platform filled is wiped before the library lets it go, for every use.
TEST_F(KeyMaterialTest, PhraseIsWipedAfterEachUse) {
  const std::pair<const char *, std::function<void()>> uses[] = {
      {"fips_get_key",
       [] {
         // The caller's 16 bytes are the result and are not watched; the watch is on the buffer
         // that held the phrase, over its full FIPS_KEY_PHRASE_SIZE bytes.
         unsigned char key[16];
         EXPECT_NE(fips_get_key(key, sizeof key), nullptr);
       }},
      {"fips_hmac_sha256_hash",
       [] {
         unsigned char digest[32];
         EXPECT_EQ(fips_hmac_sha256_hash(reinterpret_cast<const unsigned char *>("m"), 1, digest), 0);
       }},
  };
  for (const auto &[name, use] : uses) {
    SCOPED_TRACE(name);
    WipeWatch watch;
    // The address of the phrase buffer is known only inside the call, so the platform's hook
    // passes it to the watch. It has to be set before use() runs.
    platform().on_key_phrase = [&watch](const unsigned char *phrase) {
      watch.watch(phrase, FIPS_KEY_PHRASE_SIZE);
    };
    use();
    // Shows that the hook ran and a buffer was really under watch, without which the result of
    // wiped() would prove nothing.
    EXPECT_TRUE(watch.watched());
    EXPECT_TRUE(watch.wiped());
  }
}

}  // namespace
