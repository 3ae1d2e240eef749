// SPDX-License-Identifier: Apache-2.0
#include "output/provenance.h"

#include <ctime>

#include "fips/version.h"

namespace fipsctl {

std::string utc_now() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  char text[32];
  if (::gmtime_r(&now, &tm) == nullptr || std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm) == 0)
    return "unknown";
  return text;
}

// The library's version is the one of the headers the tool was built against.
std::string version_lines() {
  return std::string("fipsctl: ") + FIPSCTL_VERSION + "\nlibfips: " + std::to_string(LIBFIPS_VERSION_MAJOR) +
         "." + std::to_string(LIBFIPS_VERSION_MINOR) + "." + std::to_string(LIBFIPS_VERSION_PATCH) + "\n";
}

}  // namespace fipsctl
