// SPDX-License-Identifier: Apache-2.0
// Secret encoding, checked against the openssl command-line tool's AES-128-CBC
// and OpenSSL's own base64 coder rather than against the library itself.
#include <gmock/gmock.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fips/integrity.h"
#include "tests/integrity/reference.h"
#include "tests/support/fixture.h"
#include "tests/support/run_tool.h"

namespace {

// Encodes fields with fips_encode, decodes them with fips_decode, and compares both with a blob
// built separately: four bytes of IV word followed by the ciphertext, all in base64. The fixture's
// encode() and decode() wrap the library calls in buffers prefilled with '#', which lets a test
// see whether a refused call wrote anything. The reference side passes its input and output
// through files under root_, and the tests after the round trip probe lengths, malformed text and
// a missing key phrase.
std::string base64_of(const std::string &bytes) {
  std::vector<unsigned char> text(4 * ((bytes.size() + 2) / 3) + 1);
  int n = EVP_EncodeBlock(text.data(), reinterpret_cast<const unsigned char *>(bytes.data()),
                          static_cast<int>(bytes.size()));
  return std::string(reinterpret_cast<const char *>(text.data()), static_cast<std::size_t>(n));
}

// Decoded bytes of padded base64, with the padding's zero bytes dropped.
std::string bytes_of(const std::string &text) {
  std::vector<unsigned char> bytes(text.size());
  int n = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char *>(text.data()),
                          static_cast<int>(text.size()));
  if (n < 0) return {};
  // EVP_DecodeBlock counts padding as decoded zero bytes: "AAA=" returns 3, and one '=' brings
  // that down to the 2 real bytes.
  std::size_t pad = 0;
  for (std::size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) ++pad;
  return std::string(reinterpret_cast<const char *>(bytes.data()), static_cast<std::size_t>(n) - pad);
}

std::string word_bytes(uint32_t iv_word) {
  return std::string(reinterpret_cast<const char *>(&iv_word), sizeof iv_word);
}

class EncodingTest : public FipsTest {
 protected:
  // The encoded text as the openssl tool computes it: the IV word, then the
  // field under AES-128-CBC with the phrase's first 16 bytes, in base64.
  std::string reference(const std::string &field, uint32_t iv_word) {
    std::string cipher;
    // The marker holds characters base64 lacks, so a failed tool run shows up as a mismatch.
    if (!openssl_aes(false, field, iv_word, cipher)) return "(openssl failed)";
    return base64_of(word_bytes(iv_word) + cipher);
  }

  // AES-128-CBC without padding under the phrase's first 16 bytes, by the openssl tool.
  bool openssl_aes(bool decrypt, const std::string &input, uint32_t iv_word, std::string &output) {
    std::string in = root_ + "/aes-in.bin", out = root_ + "/aes-out.bin";
    write_file(in, input);
    // The word fills the first four IV bytes in memory order; the other twelve stay zero.
    unsigned char iv[16] = {};
    std::memcpy(iv, &iv_word, sizeof iv_word);
    // With -nopad the tool accepts only whole 16-byte blocks, so the input size must be a multiple
    // of 16.
    if (!run_tool({"openssl", "enc", decrypt ? "-d" : "-e", "-aes-128-cbc", "-nopad", "-K",
                   to_hex(rec::test_key_phrase().data(), 16), "-iv", to_hex(iv, sizeof iv), "-in", in, "-out",
                   out}))
      return false;
    output = read_file(out);
    return true;
  }

  int encode(const std::string &field, uint32_t iv_word, std::string &text, int out_size = 1024) {
    // A size of zero or less still gets one byte of storage, while the library is handed out_size
    // unchanged.
    std::vector<char> out(static_cast<std::size_t>(out_size > 0 ? out_size : 1), '#');
    int n = fips_encode(reinterpret_cast<const unsigned char *>(field.data()), static_cast<int>(field.size()),
                        out.data(), out_size, iv_word);
    // On failure the whole buffer is returned, not just the text up to a NUL, so callers can check
    // that each '#' survived.
    text = n >= 0 ? std::string(out.data()) : std::string(out.data(), out.size());
    return n;
  }

  // Decodes into a buffer of exactly len + 1 bytes, so that a sanitizer build
  // catches any write beyond it; "<untouched>" when nothing was written.
  int decode(const std::string &text, int len, std::string &secret) {
    std::vector<char> out(static_cast<std::size_t>(len < 0 ? 1 : len + 1), '#');
    // The last byte ends the string even if the library writes nothing. For len 0 or below the
    // buffer is this NUL alone, and both sides of the comparison below are empty.
    out.back() = '\0';
    int result = fips_decode(text.c_str(), out.data(), len);
    secret = std::string(out.data()) == std::string(out.size() - 1, '#') ? "<untouched>" : out.data();
    return result;
  }
};

std::string field_of(const std::string &secret, std::size_t size) {
  std::string field = secret;
  field.resize(size, '\0');
  return field;
}

TEST_F(EncodingTest, MatchesOpensslAndRoundTrips) {
  struct Case {
    std::size_t field_size;
    std::string secret;
    uint32_t iv_word;
  };
  // 496 is the largest field: 512 bytes less the 4-byte IV word leave 508, and the last whole
  // block ends at 496.
  const Case cases[] = {
      {32, "abc", 7},
      {16, "0123456789abcdef", 0xdeadbeefU},  // a full field: no NUL inside
      {496, std::string(300, 's'), 0xffffffffU},
      {496, std::string(496, 'L'), 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.field_size);
    std::string field = field_of(c.secret, c.field_size);
    std::string text;
    int n = encode(field, c.iv_word, text);
    EXPECT_EQ(text, reference(field, c.iv_word));
    EXPECT_EQ(n, static_cast<int>(text.size()));
    // Four characters for each started group of three bytes: a 32-byte field gives 36 bytes and 48
    // characters, a 16-byte one 20 bytes and 28.
    EXPECT_EQ(text.size(), 4 * ((c.field_size + 4 + 2) / 3));

    std::string secret;
    EXPECT_EQ(decode(text, static_cast<int>(c.field_size), secret), 0);
    EXPECT_EQ(secret, c.secret);
  }
}

TEST_F(EncodingTest, IvWordLeadsTheBlobInNativeOrder) {
  std::string text;
  ASSERT_EQ(encode(field_of("abc", 32), 7, text), 48);
  std::string blob = bytes_of(text);
  ASSERT_EQ(blob.size(), 36u);
  // These are the bytes of 7 on a little-endian machine; the explicit length keeps the string from
  // ending at the first zero.
  EXPECT_EQ(blob.substr(0, 4), std::string("\x07\x00\x00\x00", 4));

  std::string again, other;
  encode(field_of("abc", 32), 7, again);
  encode(field_of("abc", 32), 8, other);
  EXPECT_EQ(again, text);
  EXPECT_NE(other, text);
}

TEST_F(EncodingTest, EncodeRefusesFieldsOutsideTheBuffers) {
  // 20, 15 and 497 are not whole blocks; 512 and 4096 are, but exceed 496; -16 is a multiple of 16
  // yet negative.
  const int bad_lengths[] = {20, 15, 497, 512, 4096, -16};
  for (int length : bad_lengths) {
    SCOPED_TRACE(length);
    std::string field(static_cast<std::size_t>(length > 0 ? length : 0), 'x');
    // Called directly because encode() takes the length from the field's size, which cannot be
    // negative.
    std::vector<char> out(1024, '#');
    EXPECT_EQ(fips_encode(reinterpret_cast<const unsigned char *>(field.data()), length, out.data(),
                          static_cast<int>(out.size()), 1),
              -1);
    EXPECT_EQ(std::string(out.data(), out.size()), std::string(1024, '#'));
  }
}

TEST_F(EncodingTest, EncodeNeedsRoomForTextAndNul) {
  std::string text;
  // The text takes 48 characters and its NUL one more, so 49 is the smallest size that works.
  EXPECT_EQ(encode(field_of("abc", 32), 7, text, 48), -1);
  EXPECT_EQ(encode(field_of("abc", 32), 7, text, 49), 48);
  EXPECT_EQ(encode(field_of("abc", 32), 7, text, 0), -1);
}

TEST_F(EncodingTest, DecodeWithShorterLengthCutsTheSecret) {
  std::string text, secret;
  // The field is 40 'k', "tail" and four NULs. Decoding 32 bytes takes the first two blocks, which
  // CBC can decrypt without the third.
  ASSERT_GT(encode(field_of(std::string(40, 'k') + "tail", 48), 3, text), 0);
  EXPECT_EQ(decode(text, 32, secret), 0);
  EXPECT_EQ(secret, std::string(32, 'k'));
}

TEST_F(EncodingTest, DecodeRefusals) {
  std::string valid;
  ASSERT_GT(encode(field_of("abc", 32), 7, valid), 0);
  // 513 bytes encode to 684 characters, as do 512 with one '=', so only the padding separates this
  // refusal from the full buffer accepted in DecodeTakesTextOfExactlyTheBufferSize.
  const std::string too_long = base64_of(std::string(513, 'z'));
  struct Case {
    const char *name;
    std::string text;
    int len;
    bool prints_error;
  };
  // "AAA=" yields two bytes, fewer than the IV word's four. The last three cases use valid text,
  // so the length alone causes the refusal.
  const Case cases[] = {
      {"not base64", "this is *not* base64", 32, true}, {"decodes beyond 512 bytes", too_long, 32, true},
      {"no room for the IV word", "AAA=", 0, false},    {"length not a whole block", valid, 20, false},
      {"length above the buffers", valid, 512, false},  {"negative length", valid, -16, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string secret;
    StdoutCapture capture;
    EXPECT_EQ(decode(c.text, c.len, secret), -1);
    std::string printed = capture.take();
    if (c.prints_error)
      EXPECT_THAT(printed, ::testing::MatchesRegex("Error: decode\\.cpp [0-9]+ encry_sz=-1\n"));
    else
      EXPECT_EQ(printed, "");
    EXPECT_EQ(secret, "<untouched>");
  }
}

TEST_F(EncodingTest, DecodeTakesTextOfExactlyTheBufferSize) {
  // 512 decoded bytes fill the buffer: 4 of IV word and 508 of which 496 are decrypted.
  std::string text = base64_of(std::string(512, '\x5a'));
  std::string plain;
  // The blob's first four bytes serve as the IV word, the same in either byte order; the 12 bytes
  // after the last whole block are ignored.
  ASSERT_TRUE(openssl_aes(true, std::string(496, '\x5a'), 0x5a5a5a5aU, plain));
  ASSERT_EQ(plain.size(), 496u);
  std::string secret;
  EXPECT_EQ(decode(text, 496, secret), 0);
  // The decrypted bytes may contain a NUL, so c_str() cuts them where decode() cuts its result.
  EXPECT_EQ(secret, plain.c_str());
}

TEST_F(EncodingTest, BothFailWithoutTheKeyPhrase) {
  std::string text;
  ASSERT_GT(encode(field_of("abc", 32), 7, text), 0);
  // The phrase is dropped only after encoding, so decode() gets valid text and fails for want of
  // the key.
  platform().key_phrase.reset();

  std::string none;
  EXPECT_EQ(encode(field_of("abc", 32), 7, none), -1);
  EXPECT_EQ(none, std::string(1024, '#'));
  std::string secret;
  EXPECT_EQ(decode(text, 32, secret), -1);
  EXPECT_EQ(secret, "<untouched>");
}

}  // namespace
