// A configuration file mapped read-only and private for a text search.
#pragma once

#include <cstdint>
#include <optional>

#include "mode/find_needle.h"
#include "util/handles.h"

namespace fips {

class MappedConfig {
 public:
  // Tests false when the file cannot be stat'ed, opened or mapped; an empty
  // file cannot be mapped.
  explicit MappedConfig(const char *path) noexcept;

  explicit operator bool() const noexcept { return map_.has_value() && *map_; }
  std::int64_t size() const noexcept { return static_cast<std::int64_t>(map_->size()); }

  // find_first over the file from `start` to its end, one window at a time.
  // The pages of each window are let go once it was searched, so the memory
  // a scan holds does not grow with the file; a later search reads them in
  // again.
  NeedleHit find_first(std::int64_t start, const Needle *needles, std::size_t count) const noexcept;
  // Whether `text` stands in the file at `at`, whole.
  bool holds(std::int64_t at, const char *text) const noexcept;

 private:
  UniqueFd fd_;
  std::optional<Mapping> map_;
};

}  // namespace fips
