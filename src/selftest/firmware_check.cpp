// SPDX-License-Identifier: Apache-2.0
// The installed images against their signature files, with the firmware key
// built into the library.
#include <openssl/rsa.h>

#include <cstring>

#include "fips/selftest.h"
#include "firmware_key_der.h"
#include "platform/appliance.h"
#include "util/fixed_paths.h"
#include "util/openssl_ptr.h"
#include "util/path.h"

namespace {

struct InstalledImage {
  const char *image;
  const char *signature;
};

// The root file system comes first; the kernel is not looked at once it failed.
constexpr InstalledImage kInstalledImages[] = {
    {fips::kRootImage, fips::kRootImageSignature},
    {fips::kKernelImage, fips::kKernelImageSignature},
};

fips::UniquePtr<RSA> firmware_key() noexcept {
  // d2i moves the pointer it is given, so it works on a copy of the bytes.
  unsigned char der[fips_build::kFirmwareKeyDerSize];
  std::memcpy(der, fips_build::kFirmwareKeyDer, sizeof der);
  const unsigned char *cursor = der;
  return fips::UniquePtr<RSA>(d2i_RSAPublicKey(nullptr, &cursor, static_cast<long>(sizeof der)));
}

}  // namespace

extern "C" int fips_check_firmware(int option) noexcept {
  fips::UniquePtr<RSA> key = firmware_key();
  if (!key) return 0;
  for (const InstalledImage &installed : kInstalledImages) {
    fips::Path image = fips::fixed_path(installed.image);
    fips::Path signature = fips::fixed_path(installed.signature);
    if (!image || !signature) return 0;
    if (cc_check_file(image.c_str(), signature.c_str(), option, key.get()) != 0) return 0;
  }
  return 1;
}
