// SPDX-License-Identifier: Apache-2.0
// Reads a configuration file's fips settings block by plain text search,
// without parsing the file, in one forward pass.
#include <cstdint>
#include <string_view>

#include "fips/mode.h"
#include "mode/config_scan.h"
#include "mode/find_needle.h"
#include "platform/appliance.h"

namespace {

constexpr char kFipsCcHeader[] = "config system fips-cc";
constexpr char kFipsHeader[] = "config system fips";
constexpr char kBlockEnd[] = "end";  // closes the block wherever it stands, also inside a word
constexpr char kStatusEnable[] = "set status enable";
constexpr char kNothing[] = "";  // a needle no longer looked for

// Whether some text begins with a part of its own end: then two of its
// occurrences could overlap.
constexpr bool overlaps_itself(std::string_view text) {
  for (std::size_t n = 1; n < text.size(); ++n) {
    if (text.substr(0, n) == text.substr(text.size() - n)) return true;
  }
  return false;
}
// So no fips-cc header can begin inside the older block's header, and a search
// for one may start after it.
static_assert(!overlaps_itself(kFipsHeader));

enum Wanted : int { kEnd, kStatus, kVeto };

// Whether the block whose body begins at `body` switches the mode on: the status
// line ends before the first "end" after the header. With `veto`, also false
// when that text occurs anywhere from `body` on. Each search resumes after the
// previous match, so the file is read once.
bool block_enables(fips::ConfigScan &file, std::int64_t body, const char *veto) {
  fips::Needle needles[] = {fips::Needle(kBlockEnd), fips::Needle(kStatusEnable),
                            fips::Needle(veto != nullptr ? veto : kNothing)};
  constexpr auto kStatusSize = static_cast<std::int64_t>(sizeof kStatusEnable - 1);
  std::int64_t status = -1;
  bool enabled = false;
  std::int64_t from = body;
  while (fips::NeedleHit hit = file.find_first(from, needles, std::size(needles))) {
    from = hit.at + 1;
    switch (hit.needle) {
      case kStatus:
        status = hit.at;
        needles[kStatus] = fips::Needle(kNothing);
        break;
      case kEnd:
        // The first status line is the earliest one: if it does not end before
        // this "end", none does.
        enabled = status >= 0 && status + kStatusSize <= hit.at;
        if (!enabled || veto == nullptr) return enabled;
        needles[kEnd] = fips::Needle(kNothing);
        needles[kStatus] = fips::Needle(kNothing);
        break;
      default:
        return false;
    }
  }
  return enabled;
}

}  // namespace

extern "C" int fips_status_lookahead(const char *path) noexcept {
  // On the caller's stack, not allocated.
  fips::ConfigScan file(path);
  if (!file) return -1;
  const fips::Needle header(kFipsCcHeader);
  bool enabled = false;
  if (fips::NeedleHit hit = file.find_first(0, &header, 1))
    enabled = block_enables(file, hit.at + static_cast<std::int64_t>(header.size()), nullptr);
  if (!file.answered()) return -1;
  const int status = enabled ? 1 : 0;
  return is_fips_cc_enabled() == status ? 0 : -1;
}

extern "C" int fips_status_lookahead_v53(const char *path) noexcept {
  fips::ConfigScan file(path);
  if (!file) return -1;
  // Every fips-cc header is also an older header: the first of either is the
  // first older one.
  const fips::Needle header(kFipsHeader);
  const fips::NeedleHit hit = file.find_first(0, &header, 1);
  // The older block counts only in files that have no fips-cc block at all.
  const bool enabled = hit && !file.holds(hit.at, kFipsCcHeader) &&
                       block_enables(file, hit.at + static_cast<std::int64_t>(header.size()), kFipsCcHeader);
  if (!file.answered()) return -1;
  return enabled ? -1 : 0;
}
