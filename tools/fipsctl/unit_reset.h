// `init --force`: a damaged unit taken away so that a fresh one can be made in its place.
#pragma once

#include <string>

namespace fipsctl {

// Empties `dir` when it holds a unit (its sim directory) and nothing but a unit's
// entries; false with `error` set otherwise, or when an entry cannot be removed.
// Nothing outside `dir` is touched: links are removed, never followed, and no
// other file system mounted below it is entered.
bool clear_unit(const std::string &dir, std::string &error);

}  // namespace fipsctl
