/* SPDX-License-Identifier: Apache-2.0 */
// Small file helpers for tests.
#pragma once

#include <sys/resource.h>
#include <sys/stat.h>

#include <string>

std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &content);
bool file_exists(const std::string &path);
// Permission bits of a file, or -1 when it has none.
int file_mode(const std::string &path);

// Captures what the process writes to standard output between construction and take().
class StdoutCapture {
 public:
  StdoutCapture();
  ~StdoutCapture();
  StdoutCapture(const StdoutCapture &) = delete;
  StdoutCapture &operator=(const StdoutCapture &) = delete;
  std::string take();

 private:
  int saved_ = -1;
  int file_ = -1;
};

// While it lives, no file of the process can be written at or beyond `bytes`:
// such writes fail with EFBIG, as on a full disk, even inside an existing file.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit &) = delete;
  FileSizeLimit &operator=(const FileSizeLimit &) = delete;

 private:
  rlimit saved_{};
  void (*saved_handler_)(int) = nullptr;
};
