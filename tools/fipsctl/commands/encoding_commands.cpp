// SPDX-License-Identifier: Apache-2.0
// Encoding and decoding short secrets with the unit's key phrase.
#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "fips/fips.h"
#include "frame/tool.h"
#include "frame/unit_state.h"
#include "input/secret_input.h"
#include "output/library_output.h"
#include "util/record_sizes.h"
#include "util/wiped.h"

namespace fipsctl {
namespace {

// Generous for any text of a 496-byte field.
constexpr std::size_t kTextRoom = 1024;
// The field is whole cipher blocks, and it and its header fit the library's 512-byte buffer.
constexpr int kBlock = static_cast<int>(fips::kCipherBlockSize);
constexpr int kMaxLen = static_cast<int>(fips::kMaxSecretSize);

// A --len that is not a field size at all is a usage error, like any malformed option.
const Check kFieldSize(
    [](const std::string &text) {
      std::size_t used = 0;
      int value = -1;
      try {
        value = std::stoi(text, &used);
      } catch (const std::exception &) {
      }
      if (used == text.size() && value >= 0 && value <= kMaxLen && value % kBlock == 0) return std::string();
      return text + " is not a multiple of " + std::to_string(kBlock) + " from 0 to " +
             std::to_string(kMaxLen);
    },
    "LEN");

// Which of the two things a cipher call needs was missing.
std::string why_not(const char *verb, const char *otherwise) {
  return std::string("cannot ") + verb + ": " +
         (key_phrase_readable() ? otherwise : "the unit's key phrase cannot be read");
}

struct EncodeOptions {
  int len = 32;
  std::optional<std::uint32_t> iv_word;
  std::string text;
  std::string in;
  std::function<bool()> given;  // whether a secret or --in was named
};

// A fresh IV word for each encoding, so that one secret encoded twice reads differently.
bool random_iv_word(std::uint32_t &word) {
  std::size_t got = 0;
  auto *bytes = reinterpret_cast<unsigned char *>(&word);
  while (got < sizeof word) {
    ssize_t n = ::getrandom(bytes + got, sizeof word - got, 0);
    if (n < 0 && errno != EINTR) return false;
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  return true;
}

int encode(const EncodeOptions &options) {
  if (!options.given()) {
    return fail("encode: no secret: name one, or --in FILE (- for standard input) (see fipsctl help encode)",
                kUsage);
  }
  const std::size_t len = static_cast<std::size_t>(options.len);
  fips::Wiped<char[]> read;
  if (!options.in.empty() && !read_secret(options.in, len, read)) return kFailure;
  const std::string_view text =
      options.in.empty() ? std::string_view(options.text) : std::string_view(read.data(), read.size());
  if (text.empty()) return fail("cannot encode: the secret is empty");
  if (text.size() > len)
    return fail("cannot encode the text: it is longer than the field (--len " + std::to_string(len) + ")");
  std::uint32_t iv_word = 0;
  if (options.iv_word) {
    iv_word = *options.iv_word;
  } else if (!random_iv_word(iv_word)) {
    return fail(std::string("cannot encode: no random IV word: ") + std::strerror(errno));
  }
  fips::Wiped<unsigned char[]> field(len);
  std::copy(text.begin(), text.end(), field.data());
  std::vector<char> out(kTextRoom);
  int n = fips_encode(field.data(), options.len, out.data(), static_cast<int>(out.size()), iv_word);
  if (n < 0) return fail(why_not("encode", "the cipher failed"));
  print(std::string(out.data()) + "\n");
  return kSuccess;
}

int decode(int len, const std::string &text) {
  fips::Wiped<char[]> secret(static_cast<std::size_t>(len) + 1);
  int result = 0;
  {
    // The library says why on standard output; that line is no decoded secret.
    LibraryOutputAside aside;
    result = fips_decode(text.c_str(), secret.data(), len);
  }
  if (result != 0)
    return fail(why_not(
        "decode", ("the text is not a secret this unit encoded with --len " + std::to_string(len)).c_str()));
  print(secret.data());
  print("\n");
  return kSuccess;
}

}  // namespace

void add_encoding_commands(Tool &tool) {
  auto enc = std::make_shared<EncodeOptions>();
  Command &encode_cmd = tool.command("encode", "Encode a secret as base64 text under the unit's key",
                                     [enc] { return encode(*enc); });
  encode_cmd.summary("Encode a secret as base64 under the unit's key");
  encode_cmd.add_option("--len", enc->len, "Size of the zero-filled field that holds the secret")
      .show_default()
      .check(kFieldSize);
  encode_cmd.add_option("--iv", enc->iv_word,
                        "32-bit value that varies the cipher's starting vector (random when not given)");
  Option &in = encode_cmd
                   .add_option("--in", enc->in,
                               "Read the secret from this file of the unit, or from standard input for -")
                   .unit_file();
  Option &secret =
      encode_cmd.add_option("text", enc->text, "The secret (visible to other users: prefer --in)");
  in.excludes(secret);
  enc->given = [&in, &secret] { return in.given() || secret.given(); };

  auto len = std::make_shared<int>(32);
  auto text = std::make_shared<std::string>();
  Command &decode_cmd = tool.command("decode", "Decode base64 text back into the secret",
                                     [len, text] { return decode(*len, *text); });
  decode_cmd.add_option("--len", *len, "Field size used when encoding").show_default().check(kFieldSize);
  decode_cmd.add_option("text", *text, "The encoded text").required();
}

}  // namespace fipsctl
