/* SPDX-License-Identifier: Apache-2.0 */
// Owns a private query object of the configuration database.
#pragma once

#include <memory>

#include "platform/appliance.h"

namespace fips {

struct QueryFree {
  void operator()(cmf_query *query) const noexcept { cmf_query_free(query); }
};
using OwnedQuery = std::unique_ptr<cmf_query, QueryFree>;

inline OwnedQuery create_query(int table) noexcept {
  return OwnedQuery(cmf_query_create_withdomain(0, table));
}

}  // namespace fips
