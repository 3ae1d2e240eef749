/* SPDX-License-Identifier: Apache-2.0 */
// `init --force`: a damaged unit taken away so that a fresh one can be made in its place.
#pragma once

#include <string>

namespace fipsctl {

// Empties `dir` when it holds a unit (its sim directory), or what a stopped making
// or recreation left of one (the unfinished mark), and nothing but a unit's entries;
// false with `error` set otherwise, or when an entry cannot be removed. The mark is
// put there first and left, for the making of the new unit to remove: a recreation
// stopped at any point is taken up again by the next. Nothing outside `dir` is
// touched: links are removed, never followed, and no other file system mounted
// below it is entered.
bool clear_unit(const std::string &dir, std::string &error);

}  // namespace fipsctl
