// SPDX-License-Identifier: Apache-2.0
#include "tests/support/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

// Reads and writes whole files as raw bytes, and holds two guards that change process-wide state,
// standard output and the file size limit, and put it back when destroyed. read_file returns an
// empty string for a file it cannot open.
std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const std::string &path, const std::string &content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

// lstat does not follow links, so a dangling symlink exists here, while file_mode gives -1 for it.
bool file_exists(const std::string &path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

int file_mode(const std::string &path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

StdoutCapture::StdoutCapture() {
  std::fflush(stdout);
  char name[] = "/tmp/fips-stdout-XXXXXX";
  file_ = mkstemp(name);
  // The nameless file lives on until its descriptor is closed.
  unlink(name);
  saved_ = dup(STDOUT_FILENO);
  dup2(file_, STDOUT_FILENO);
}

StdoutCapture::~StdoutCapture() {
  if (saved_ >= 0) take();
}

std::string StdoutCapture::take() {
  // Text still buffered must reach the file before standard output is switched back.
  std::fflush(stdout);
  dup2(saved_, STDOUT_FILENO);
  close(saved_);
  saved_ = -1;
  std::string text;
  lseek(file_, 0, SEEK_SET);
  char buf[4096];
  for (ssize_t n; (n = read(file_, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  close(file_);
  file_ = -1;
  return text;
}

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
  // The write fails instead of the process being ended by SIGXFSZ.
  saved_handler_ = std::signal(SIGXFSZ, SIG_IGN);
  getrlimit(RLIMIT_FSIZE, &saved_);
  // Keeps the hard limit, so the soft one can be raised again.
  rlimit limit = saved_;
  limit.rlim_cur = bytes;
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) std::abort();
}

FileSizeLimit::~FileSizeLimit() {
  setrlimit(RLIMIT_FSIZE, &saved_);
  std::signal(SIGXFSZ, saved_handler_);
}
