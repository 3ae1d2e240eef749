// Encoding and decoding short secrets with the unit's key phrase.
#include <openssl/crypto.h>

#include <cstdint>
#include <iostream>
#include <memory>
#include <vector>

#include "fips/fips.h"
#include "tools/fipsctl/tool.h"

namespace fipsctl {
namespace {

// Generous for any text of a 496-byte field; the library refuses longer fields itself.
constexpr std::size_t kTextRoom = 1024;
// Wider than the 496 bytes the error texts name: a length such as 512 passes option parsing and is
// refused by the library. The bound keeps the buffers sized from --len small.
constexpr int kMaxLenOption = 4096;

struct EncodeOptions {
  int len = 32;
  std::uint32_t iv_word = 0;
  std::string text;
};

// Pads the text with zero bytes to the field size and encodes the whole field. With --len 32, a
// 5-byte text is followed by 27 zeros, a 32-byte text fills the field, and 33 bytes are refused
// before the copy could overrun it.
int encode(const EncodeOptions &options) {
  const std::size_t len = static_cast<std::size_t>(options.len);
  if (options.text.size() > len) return fail("the text is longer than the field (--len)");
  std::vector<unsigned char> field(len, 0);
  std::copy(options.text.begin(), options.text.end(), field.begin());
  std::vector<char> out(kTextRoom);
  int n = fips_encode(field.data(), options.len, out.data(), static_cast<int>(out.size()), options.iv_word);
  // Wiped before the result is looked at, so the plain text is cleared from this buffer on failure
  // too.
  OPENSSL_cleanse(field.data(), field.size());
  if (n < 0)
    return fail("cannot encode: --len must be a multiple of 16 up to 496, and the unit needs its key phrase");
  std::cout << out.data() << "\n";
  return kSuccess;
}

// Decodes into a buffer one byte longer than the field. For --len 32 that is 33 bytes, and the
// last stays zero, so a secret that fills its field still ends as a C string when printed.
int decode(int len, const std::string &text) {
  std::vector<char> secret(static_cast<std::size_t>(len) + 1, '\0');
  if (fips_decode(text.c_str(), secret.data(), len) != 0)
    return fail(
        "cannot decode: malformed text, a --len that is not a multiple of 16 up to 496, or no key phrase");
  std::cout << secret.data() << "\n";
  // Has to follow the print, which still reads the buffer.
  OPENSSL_cleanse(secret.data(), secret.size());
  return kSuccess;
}

}  // namespace

// Each command's options live in a shared object that its handler co-owns, since parsing and
// running both happen after this function returns.
void add_encoding_commands(Tool &tool) {
  auto enc = std::make_shared<EncodeOptions>();
  CLI::App *encode_cmd = tool.command("encode", "Encode a secret as base64 text under the unit's key",
                                      [enc] { return encode(*enc); });
  encode_cmd->add_option("--len", enc->len, "Size of the zero-filled field that holds the secret")
      ->capture_default_str()
      ->check(CLI::Range(0, kMaxLenOption));
  encode_cmd->add_option("--iv", enc->iv_word, "32-bit value that varies the cipher's starting vector")
      ->required();
  encode_cmd->add_option("text", enc->text, "The secret")->required();

  auto len = std::make_shared<int>(32);
  auto text = std::make_shared<std::string>();
  CLI::App *decode_cmd = tool.command("decode", "Decode base64 text back into the secret",
                                      [len, text] { return decode(*len, *text); });
  decode_cmd->add_option("--len", *len, "Field size used when encoding")
      ->capture_default_str()
      ->check(CLI::Range(0, kMaxLenOption));
  decode_cmd->add_option("text", *text, "The encoded text")->required();
}

}  // namespace fipsctl
