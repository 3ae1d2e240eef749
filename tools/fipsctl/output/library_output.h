/* SPDX-License-Identifier: Apache-2.0 */
// The library writes its operator texts (a failed test's reason, the error mode's
// notice) to standard output. While a guard is alive they go to standard error
// instead, so that what a script reads from the tool is the tool's own output.
#pragma once

#include <string>

namespace fipsctl {

class LibraryOutputAside {
 public:
  LibraryOutputAside();
  ~LibraryOutputAside();
  LibraryOutputAside(const LibraryOutputAside &) = delete;
  LibraryOutputAside &operator=(const LibraryOutputAside &) = delete;

 private:
  int saved_ = -1;  // the tool's standard output while it is set aside
};

// Why the library's lines could not be set aside, or the tool's standard output
// could not be put back; "" while both went well. Either way the command fails:
// its standard output would mix the library's lines in, or miss its own.
const std::string &library_output_failure();

}  // namespace fipsctl
