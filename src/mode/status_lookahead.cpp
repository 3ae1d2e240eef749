// Reads a configuration file's fips settings block by plain text search,
// without parsing the file.
#include <cstdint>

#include "fips/mode.h"
#include "mode/mapped_config.h"
#include "platform/appliance.h"

namespace {

constexpr char kFipsCcHeader[] = "config system fips-cc";
constexpr char kFipsHeader[] = "config system fips";
constexpr char kBlockEnd[] = "end";  // closes the block wherever it stands, also inside a word
constexpr char kStatusEnable[] = "set status enable";

// The position of the status line in the block whose header starts at `header`,
// up to the first "end" after the header; -1 when there is none.
std::int64_t enabled_in_block(const fips::MappedConfig &file, std::int64_t header,
                              std::size_t header_length) {
  const std::int64_t last = file.size() - 1;
  const std::int64_t body = header + static_cast<std::int64_t>(header_length);
  const std::int64_t end = file.find(body, last, kBlockEnd);
  if (end < 0) return -1;
  return file.find(body, end - 1, kStatusEnable);
}

std::int64_t find_in_file(const fips::MappedConfig &file, const char *needle) {
  return file.find(0, file.size() - 1, needle);
}

}  // namespace

extern "C" int fips_status_lookahead(const char *path) noexcept {
  fips::MappedConfig file(path);
  if (!file) return -1;
  std::int64_t found = -1;
  if (std::int64_t header = find_in_file(file, kFipsCcHeader); header >= 0)
    found = enabled_in_block(file, header, sizeof kFipsCcHeader - 1);
  const int status = found >= 0 ? 1 : 0;
  return is_fips_cc_enabled() == status ? 0 : -1;
}

extern "C" int fips_status_lookahead_v53(const char *path) noexcept {
  fips::MappedConfig file(path);
  if (!file) return -1;
  std::int64_t found = -1;
  const std::int64_t fips_cc = find_in_file(file, kFipsCcHeader);
  const std::int64_t header = find_in_file(file, kFipsHeader);
  // The older block counts only in files that have no fips-cc block at all.
  if (header >= 0 && fips_cc < 0) found = enabled_in_block(file, header, sizeof kFipsHeader - 1);
  return found >= 0 ? -1 : 0;
}
