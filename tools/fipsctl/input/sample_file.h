/* SPDX-License-Identifier: Apache-2.0 */
// A file of raw samples on the unit, read in blocks so that memory stays the
// same whatever its length.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "util/handles.h"

namespace fipsctl {

constexpr std::size_t kSampleBlock = 1 << 16;

// Hands each block of the regular file `file` of the unit to `use`, in order,
// until the file ends or `use` answers false, and sets `total` to the samples
// handed over. False, with one line on standard error naming the file and the
// reason, when it cannot be opened or read.
bool for_each_sample_block(const std::string &file,
                           const std::function<bool(const unsigned char *, std::size_t)> &use,
                           std::size_t &total);

// Creates or empties a regular file of the unit to write samples into, for its
// owner only (a link there is not followed); -1 (closed), with one line on
// standard error, when it cannot be.
fips::UniqueFd create_sample_file(const std::string &file);

}  // namespace fipsctl
