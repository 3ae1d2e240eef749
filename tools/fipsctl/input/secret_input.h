/* SPDX-License-Identifier: Apache-2.0 */
// A secret read from standard input or from a file of the unit, so that it never
// stands on the command line (the process list, the shell's history).
#pragma once

#include <cstddef>
#include <string>

namespace fipsctl {

// Bytes that are wiped when they go.
class SecretText {
 public:
  SecretText() = default;
  SecretText(const SecretText &) = delete;
  SecretText &operator=(const SecretText &) = delete;
  ~SecretText();

  std::string &text() { return text_; }
  const std::string &text() const { return text_; }

 private:
  std::string text_;
};

// The secret in `source` ("-" for standard input, else a file of the unit), one
// final line feed taken off; at most `most` bytes. A terminal is asked with a
// prompt on standard error and its echo off. False, with one line on standard
// error, when it cannot be read, is empty, holds a NUL byte or is longer.
bool read_secret(const std::string &source, std::size_t most, SecretText &secret);

}  // namespace fipsctl
