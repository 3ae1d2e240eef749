/* SPDX-License-Identifier: Apache-2.0 */
// The USB identities of the entropy tokens the library reads, named once for the
// token reader and for fipsctl, which records the token a collection came from.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace fips {

struct TokenId {
  std::uint16_t vendor;
  std::uint16_t product;
};

// A device is a token only when both identifiers match one row.
inline constexpr TokenId kAcceptedTokens[] = {{0x12d8, 0x0001}, {0x22a7, 0x3001}};

constexpr bool is_accepted_token(std::uint16_t vendor, std::uint16_t product) noexcept {
  return std::any_of(std::begin(kAcceptedTokens), std::end(kAcceptedTokens),
                     [&](const TokenId &id) { return vendor == id.vendor && product == id.product; });
}

}  // namespace fips
