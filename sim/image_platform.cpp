// The image library as the simulated unit offers it to libfips, and the
// signing of the unit's images with the build's signing key.
#include "platform/appliance.h"
#include "sim/image_library.h"
#include "sim/sim.h"

namespace sim {
namespace {

// The private half of the firmware key; fixed when the simulator is built.
constexpr const char *kSigningKey = FIPS_SIM_SIGNING_KEY;

fips::UniquePtr<RSA> signing_key(std::string &error) {
  if (!can_sign_images()) {
    error = "this build has no image signing key (set FIPS_FIRMWARE_SIGNING_KEY)";
    return nullptr;
  }
  return image::load_private_key(kSigningKey, error);
}

}  // namespace

bool can_sign_images() { return kSigningKey[0] != '\0'; }

bool sign_installed_images(const std::string &unit, std::string &error) {
  fips::UniquePtr<RSA> key = signing_key(error);
  if (!key) return false;
  for (const char *image : {"/data/rootfs.gz", "/data/vmlinuz"}) {
    const std::string path = unit + image;
    if (!image::sign_file(path, path + ".chk", key.get(), error)) return false;
  }
  return true;
}

bool sign_upgrade_image(const std::string &path, int version, std::string &error) {
  if (version <= 0) {
    error = "a trailer version is a positive number";
    return false;
  }
  fips::UniquePtr<RSA> key = signing_key(error);
  if (!key) return false;
  return image::append_trailer(path, static_cast<std::uint32_t>(version), key.get(), error);
}

}  // namespace sim

extern "C" {

int strip_cc_trailer(const char *image, const char *trailer_path, int *length) {
  return sim::image::strip_trailer(image, trailer_path, length);
}

int cc_check_cc_upgrade(const char *image, const char *trailer_path, int length) {
  fips::UniquePtr<RSA> key = sim::image::firmware_key();
  return sim::image::check_upgrade(image, trailer_path, length, key.get());
}

// The simulated library has one way of checking a file, so `option` picks nothing.
int cc_check_file(const char *path, const char *signature_path, int /*option*/, struct rsa_st *key) {
  return sim::image::check_file(path, signature_path, key);
}

}  // extern "C"
