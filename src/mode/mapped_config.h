// A configuration file mapped read-only and private for a text search.
#pragma once

#include <cstdint>
#include <optional>

#include "util/handles.h"

namespace fips {

class MappedConfig {
 public:
  // Tests false when the file cannot be stat'ed, opened or mapped; an empty
  // file cannot be mapped.
  explicit MappedConfig(const char *path) noexcept;

  explicit operator bool() const noexcept { return map_.has_value() && *map_; }
  const unsigned char *data() const noexcept { return map_->data(); }
  std::int64_t size() const noexcept { return static_cast<std::int64_t>(map_->size()); }

 private:
  UniqueFd fd_;
  std::optional<Mapping> map_;
};

}  // namespace fips
