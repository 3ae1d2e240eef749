/* SPDX-License-Identifier: Apache-2.0 */
// The guest programs' checks: each states its expected result before it runs
// and prints one line on the console, "check ok NAME" or "check FAIL NAME:
// expected ..., got ...", which the test on the host reads from the transcript.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>

namespace vm {

// Whether this runs in the vm tests' guest, whose kernel command line carries
// the guest's own words (fipsvm.run=, fipsvm.shell=): these programs reboot,
// write I/O ports and change /data, and must never run anywhere else.
inline bool in_guest() {
  std::FILE *cmdline = std::fopen("/proc/cmdline", "r");
  if (cmdline == nullptr) return false;
  char text[4096] = {};
  std::size_t n = std::fread(text, 1, sizeof text - 1, cmdline);
  std::fclose(cmdline);
  text[n] = '\0';
  return std::strstr(text, " fipsvm.run=") != nullptr || std::strstr(text, " fipsvm.shell=1") != nullptr;
}

class Checks {
 public:
  // Records one result; true when it is what was expected.
  bool expect(const std::string &name, const std::string &expected, const std::string &got) {
    bool ok = expected == got;
    if (ok) {
      ++passed_;
      std::fprintf(stderr, "check ok %s: %s\n", name.c_str(), got.c_str());
    } else {
      ++failed_;
      std::fprintf(stderr, "check FAIL %s: expected %s, got %s\n", name.c_str(), expected.c_str(),
                   got.c_str());
    }
    return ok;
  }
  bool expect(const std::string &name, long expected, long got) {
    return expect(name, std::to_string(expected), std::to_string(got));
  }
  // The last line of a run, and the program's exit status.
  int finish() const {
    std::fprintf(stderr, "checks: %d passed, %d failed\n", passed_, failed_);
    return failed_ == 0 ? 0 : 1;
  }

 private:
  int passed_ = 0;
  int failed_ = 0;
};

}  // namespace vm
