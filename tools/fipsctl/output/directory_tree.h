/* SPDX-License-Identifier: Apache-2.0 */
// Reading and removing what a directory holds, without following a link and
// without leaving the file system it is on.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace fipsctl {

// The names in the open directory `dir` but "." and ".."; false with errno set when
// it cannot be read to its end.
bool directory_entries(int dir, std::vector<std::string> &names);

// Removes `name` below the open directory `parent`, a directory with all it holds, on
// the file system `device` only; a name already gone is no failure. `path` names it
// in `error`, set when something cannot be removed.
bool remove_tree(int parent, const std::string &name, dev_t device, const std::string &path,
                 std::string &error);

}  // namespace fipsctl
