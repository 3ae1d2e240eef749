// SPDX-License-Identifier: Apache-2.0
#include "input/openssl_input.h"

#include <fcntl.h>
#include <openssl/pem.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "frame/tool.h"
#include "sim/in_unit.h"

namespace fipsctl {
namespace {

// `what` from a PEM file of the unit; none, with one line on standard error saying why, otherwise.
template <typename T, typename Read>
fips::UniquePtr<T> read_pem(const std::string &path, Read read, const std::string &what) {
  const std::string cannot = "cannot read " + what + " from " + path + ": ";
  fips::UniqueFd fd = sim::open_regular_in_unit(path, O_RDONLY);
  if (!fd) {
    fail(cannot + sim::reason(errno));
    return nullptr;
  }
  std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(::fdopen(fd.get(), "r"), &std::fclose);
  if (!file) {
    fail(cannot + sim::reason(errno));
    return nullptr;
  }
  fd.release();
  fips::UniquePtr<T> value(read(file.get(), nullptr, nullptr, nullptr));
  if (!value) fail(cannot + "none found in PEM form");
  return value;
}

}  // namespace

fips::UniquePtr<RSA> read_rsa_private_key(const std::string &path) {
  return read_pem<RSA>(path, PEM_read_RSAPrivateKey, "an RSA private key");
}

fips::UniquePtr<DH> read_dh_params(const std::string &path) {
  return read_pem<DH>(path, PEM_read_DHparams, "DH parameters");
}

fips::UniquePtr<BIGNUM> parse_number(const std::string &text) {
  bool negative = !text.empty() && text[0] == '-';
  std::string digits = text.substr(negative ? 1 : 0);
  bool hex = digits.rfind("0x", 0) == 0 || digits.rfind("0X", 0) == 0;
  if (hex) digits.erase(0, 2);
  // The sign goes before the prefix only: OpenSSL would take a second one, and
  // "0x-9" would come out as 9.
  if (!digits.empty() && digits[0] == '-') return nullptr;
  BIGNUM *raw = nullptr;
  int used = hex ? BN_hex2bn(&raw, digits.c_str()) : BN_dec2bn(&raw, digits.c_str());
  fips::UniquePtr<BIGNUM> number(raw);
  if (!number || digits.empty() || used != static_cast<int>(digits.size())) return nullptr;
  BN_set_negative(number.get(), negative ? 1 : 0);
  return number;
}

}  // namespace fipsctl
