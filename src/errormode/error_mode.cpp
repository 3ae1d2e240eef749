// SPDX-License-Identifier: Apache-2.0
// The error mode: the unit reports the failure, leaves the network, shuts
// down and waits to be power-cycled.
#include <unistd.h>

#include <cstdio>

#include "fips/errormode.h"
#include "platform/appliance.h"
#include "util/event_ids.h"

namespace {

using fips::kErrorModeEventId;
constexpr std::size_t kLogTextSize = 1024;
constexpr const char *kUnknownError = "unknown error";

const char *get_fips_error_str(int reason) noexcept {
  switch (reason) {
    case FIPS_ERROR_REASON_DIAGNOSE:
      return "diagnose";
    case FIPS_ERROR_REASON_SELF_TEST:
      return "self-test";
    case FIPS_ERROR_REASON_CONFIGURE_FILE:
      return "configure-file";
    default:
      return "unknown";
  }
}

}  // namespace

extern "C" int fips_goto_error_mode(int reason, const char *text) noexcept {
  const char *name = get_fips_error_str(reason);
  const char *what = text != nullptr ? text : kUnknownError;

  std::printf("\n%s\nEntering error mode...\n", text != nullptr ? text : "");
  // The process never gets further than the wait below; the line must not
  // stay in a buffer.
  std::fflush(stdout);

  char log_text[kLogTextSize];
  std::snprintf(log_text, sizeof log_text, "Entering FIPS Error Mode[%s]: %s", name, what);
  log_system_event(kErrorModeEventId, 1, 0, "system", 28, 127, log_text);

  fipsmsg(
      "\nEntering FIPS Error Mode due to failures: %s:%s\n\nYou must power cycle the unit to "
      "recover.\nShutting down, please stand by...\n\n",
      name, what);

  fips_bring_interfaces_down_by_system();
  sys_shutdown();
  ::pause();
  return 0;
}

extern "C" int fips_log_startup_error(const void * /*unused*/) noexcept { return 0; }
