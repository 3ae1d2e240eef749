/* SPDX-License-Identifier: Apache-2.0 */
// The configuration tree as one stream of bytes for a keyed digest.
#pragma once

#include "integrity/keyed_digest.h"

namespace fips {

// Feeds the contents of every regular file below `tree`, a path relative to
// the directory `root` stands for, into `digest`: depth
// first, the names of each directory in byte order, entries whose name begins
// with "." left out. A missing tree feeds nothing and is no failure. False
// when a directory cannot be listed, when an entry cannot be examined or read,
// when its path would not fit, when a link leads to nothing or back into the
// walk, or when an entry is neither a file nor a directory.
// Runs on the caller's thread: each regular file costs an open, a status read
// (what was opened must be a regular file), reads up to its size and a close.
bool feed_tree(int root, const char *tree, KeyedDigest &digest) noexcept;

}  // namespace fips
