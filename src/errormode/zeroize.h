/* SPDX-License-Identifier: Apache-2.0 */
// Shared steps of the zeroization walks and of switching the mode off.
#pragma once

#include <sys/stat.h>

namespace fips {

// Overwrites the regular file `name` (relative to `dir_fd`, or a path with
// AT_FDCWD) in place with zero bytes and forces them to storage. A symbolic
// link is left alone and counts as done. False, with errno set, when the file
// is not there, is not a regular file, or not every byte reached storage as a
// zero.
bool zero_file_at(int dir_fd, const char *name) noexcept;

// Zeroes a fixed path of the unit, resolved inside its root. True when it was
// zeroed, is a link, or is not there at all.
bool zero_fixed(const char *absolute) noexcept;

// Zeroes and removes a fixed path of the unit. True when it is gone with
// nothing of its content left on storage, also when it was never there.
// Removed even when the zeroing failed, so that at least the name no longer
// leads to the secret.
bool wipe_and_remove_fixed(const char *absolute) noexcept;

}  // namespace fips
