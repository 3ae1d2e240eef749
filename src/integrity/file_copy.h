/* SPDX-License-Identifier: Apache-2.0 */
// The body of a file copy, shared by the exported copy and the signature record.
#pragma once

#include "util/handles.h"

namespace fips {

// Copies what `in` holds from where it stands into `out`, forces `out` to
// storage and closes it. False when a read, a write, the sync or the close failed.
bool copy_to_storage(int in, UniqueFd out) noexcept;

}  // namespace fips
