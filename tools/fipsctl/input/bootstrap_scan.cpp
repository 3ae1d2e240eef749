// SPDX-License-Identifier: Apache-2.0
#include "input/bootstrap_scan.h"

#include <fcntl.h>

#include <string>
#include <string_view>

#include "sim/in_unit.h"
#include "util/fixed_paths.h"
#include "util/io.h"

namespace fipsctl {
namespace {

constexpr std::string_view kScriptHeader = "config system fips-cc";
constexpr std::string_view kAdminSection = "config system admin";
constexpr std::string_view kInterfaceSection = "config system interface";
constexpr std::string_view kGlobalSection = "config system global";
// A line longer than this is none of the above, so no more of it is kept.
constexpr std::size_t kLongestLine = kInterfaceSection.size();
constexpr std::size_t kChunk = std::size_t{64} * 1024;

void take_line(std::string_view line, BootstrapScan &scan) {
  if (line == kScriptHeader) {
    ++scan.scripts;
    scan.admin = scan.interface = scan.global = false;
  } else if (scan.scripts > 0) {
    scan.admin = scan.admin || line == kAdminSection;
    scan.interface = scan.interface || line == kInterfaceSection;
    scan.global = scan.global || line == kGlobalSection;
  }
}

}  // namespace

BootstrapScan scan_bootstrap_scripts() {
  BootstrapScan scan;
  fips::UniqueFd fd = sim::open_regular_in_unit(fips::kScriptFile, O_RDONLY);
  if (!fd) return scan;
  std::string buffer(kChunk, '\0');
  // The start of the line that runs on past the piece read, while it may still match.
  std::string line;
  bool too_long = false;
  for (;;) {
    ssize_t n = fips::read_some(fd.get(), buffer.data(), buffer.size());
    if (n < 0) return BootstrapScan{};
    if (n == 0) break;
    std::string_view piece(buffer.data(), static_cast<std::size_t>(n));
    while (!piece.empty()) {
      const std::size_t end = piece.find('\n');
      const std::string_view part = piece.substr(0, end);
      if (!too_long && line.size() + part.size() <= kLongestLine) {
        line.append(part);
      } else {
        too_long = true;
      }
      if (end == std::string_view::npos) break;
      if (!too_long) take_line(line, scan);
      line.clear();
      too_long = false;
      piece.remove_prefix(end + 1);
    }
  }
  // A last line with no line feed is no whole section header.
  return scan;
}

}  // namespace fipsctl
