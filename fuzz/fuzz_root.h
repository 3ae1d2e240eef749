/* SPDX-License-Identifier: Apache-2.0 */
// A scratch root for a fuzz target, bound to the recording platform, so that
// every fixed path the library might build lands in a throw-away directory.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tests/support/recording_platform.h"

namespace fuzz {

inline std::string &root() {
  static std::string dir;
  return dir;
}

inline void make_root() {
  char tmpl[] = "/tmp/fips-fuzz-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  root() = tmpl;
  ::mkdir((root() + "/data").c_str(), 0700);
  ::mkdir((root() + "/data/etc").c_str(), 0700);
  rec::reset(root());
}

// Removes the files a target left under the root, then the root.
inline void remove_root(const char *const *files) {
  for (const char *const *f = files; *f != nullptr; ++f) ::unlink((root() + *f).c_str());
  ::rmdir((root() + "/data/etc").c_str());
  ::rmdir((root() + "/data").c_str());
  ::rmdir(root().c_str());
}

}  // namespace fuzz
