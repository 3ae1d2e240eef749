/* SPDX-License-Identifier: Apache-2.0 */
// The USB identity of the entropy token the library would read: the first
// accepted token in bus order, then device order, as fips_read_entropy finds it.
#pragma once

#include <string>

namespace fipsctl {

// "vendor 0x12d8, product 0x0001, bus 001, device 002"; "unknown" when no
// accepted token is on the busses or they cannot be read.
std::string token_identity();

}  // namespace fipsctl
