// SPDX-License-Identifier: Apache-2.0
// The image library as the simulated unit offers it to libfips, and the
// signing of the unit's images with the build's signing key.
#include <optional>
#include <string>
#include <utility>

#include "platform/appliance.h"
#include "sim/image_library.h"
#include "sim/in_unit.h"
#include "sim/sim.h"
#include "util/fixed_paths.h"

namespace sim {
namespace {

// The private half of the firmware key; fixed when the simulator is built.
constexpr const char *kSigningKey = FIPS_SIM_SIGNING_KEY;

// The installed image whose check sees a changed view (a fixed path); "" for none.
std::string &changed_image() {
  static std::string path;
  return path;
}

fips::UniquePtr<RSA> signing_key(std::string &error) {
  if (!can_sign_images()) {
    error = "this build has no image signing key (set FIPS_FIRMWARE_SIGNING_KEY)";
    return nullptr;
  }
  return image::load_private_key(kSigningKey, error);
}

// Messages name the file as the operator named it, not by the held directory.
std::string named(std::string text, const UnitName &name, const std::string &path) {
  const std::string held = name.c_str();
  for (std::size_t at; (at = text.find(held)) != std::string::npos;) text.replace(at, held.size(), path);
  return text;
}

// A file of the unit to sign: resolved inside the unit and regular.
bool signable(const UnitName &name, const std::string &path, std::string &error) {
  struct stat st {};
  if (!name || !name.status(st)) {
    error = "cannot read " + path + ": " + reason(name ? errno : name.error());
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error = "cannot read " + path + ": not a regular file";
    return false;
  }
  return true;
}

std::optional<ImageCheck> &image_check_record() {
  static std::optional<ImageCheck> record;
  return record;
}

// Records what a check of the unit's images answered; `library_path` is the
// library's name of the image checked, or of the file that could not be read,
// under the unit's root.
void record_image_check(int result, const char *library_path, int error) {
  ImageCheck check{result, library_path != nullptr ? library_path : "", error};
  const std::string prefix = unit_dir() + "/";
  if (!unit_dir().empty() && check.file.starts_with(prefix)) check.file.erase(0, prefix.size() - 1);
  image_check_record() = std::move(check);
}

}  // namespace

const std::optional<ImageCheck> &last_image_check() { return image_check_record(); }

bool can_sign_images() { return kSigningKey[0] != '\0'; }

void change_image_view(const std::string &image) { changed_image() = image; }

bool sign_installed_images(std::string &error) {
  fips::UniquePtr<RSA> key = signing_key(error);
  if (!key) return false;
  const std::pair<std::string, std::string> installed[] = {
      {fips::kRootImage, fips::kRootImageSignature},
      {fips::kKernelImage, fips::kKernelImageSignature},
  };
  for (const auto &[image, signature_path] : installed) {
    UnitName file = UnitName::resolve(image);
    UnitName signature = UnitName::resolve(signature_path);
    if (!signable(file, image, error)) return false;
    if (!signature) {
      error = "cannot write " + signature_path + ": " + reason(signature.error());
      return false;
    }
    if (!image::sign_file(file.c_str(), signature.c_str(), key.get(), error)) {
      error = named(named(error, file, image), signature, signature_path);
      return false;
    }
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
  UnitName image = UnitName::resolve(path);
  if (!signable(image, path, error)) return false;
  if (image::append_trailer(image.c_str(), static_cast<std::uint32_t>(version), key.get(), error))
    return true;
  error = named(error, image, path);
  return false;
}

bool has_image_trailer(const std::string &path) {
  UnitName image = UnitName::resolve(path);
  return image && image::has_trailer(image.c_str());
}

}  // namespace sim

// The library names the unit's own files below its root ("<unit>/tmp/trailer.dat");
// they are resolved inside the unit, so a link placed there cannot lead out of it.
extern "C" {

int strip_cc_trailer(const char *image, const char *trailer_path, int *length) {
  sim::UnitName in = sim::UnitName::from_library(image);
  // The scratch file is replaced, never followed: its own name, whatever it is.
  sim::UnitName out = sim::UnitName::from_library(trailer_path, false);
  if (!in || !out) return -1;
  return sim::image::strip_trailer(in.c_str(), out.c_str(), length);
}

int cc_check_cc_upgrade(const char *image, const char *trailer_path, int length) {
  sim::UnitName in = sim::UnitName::from_library(image);
  sim::UnitName trailer = sim::UnitName::from_library(trailer_path);
  if (!in || !trailer) return -2;
  fips::UniquePtr<RSA> key = sim::image::firmware_key();
  return sim::image::check_upgrade(in.c_str(), trailer.c_str(), length, key.get());
}

// The simulated library has one way of checking a file, so `option` picks nothing.
int cc_check_file(const char *path, const char *signature_path, int /*option*/, struct rsa_st *key) {
  sim::UnitName file = sim::UnitName::from_library(path);
  sim::UnitName signature = sim::UnitName::from_library(signature_path);
  if (!file || !signature) {
    sim::record_image_check(-1, !file ? path : signature_path, !file ? file.error() : signature.error());
    return -1;
  }
  // The library names a fixed path below the unit's root, as unit_path() builds it.
  const std::string &changed = sim::changed_image();
  const bool view = !changed.empty() && sim::unit_path(fips::below_root(changed.c_str())) == path;
  const char *unreadable = nullptr;
  const int result = sim::image::check_file(file.c_str(), signature.c_str(), key, view, &unreadable);
  const int error = errno;
  // A verdict names the image it is on; a failure the file that could not be read.
  const char *named = result >= 0 ? path : unreadable == file.c_str() ? path : signature_path;
  sim::record_image_check(result, named, result < 0 ? error : 0);
  return result;
}

}  // extern "C"
