// SPDX-License-Identifier: Apache-2.0
#include "output/streams.h"

#include <unistd.h>

#include <stdio_ext.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "output/library_output.h"

namespace fipsctl {
namespace {

constexpr std::size_t kHeldOutput = 1 << 16;

// Whether standard output's pending text leaves before a line on standard error:
// on a terminal, so that the operator reads them in the order they were written.
bool &flush_before_errors() {
  static bool flush = true;
  return flush;
}

// Where a usage error points: the running command's help once one runs.
std::string &usage_help() {
  static std::string help = "fipsctl --help";
  return help;
}

void write_error(std::string_view text) {
  // Once the library's lines could not be set aside, what standard output holds is
  // never let out.
  if (flush_before_errors() && library_output_failure().empty()) std::fflush(stdout);
  std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace

void print(std::string_view text) {
  if (!library_output_failure().empty()) return;
  std::fwrite(text.data(), 1, text.size(), stdout);
}

void flush_output() {
  if (library_output_failure().empty()) std::fflush(stdout);
}

void print_error(std::string_view text) { write_error(text); }

int fail(const std::string &line, int status) {
  write_error("fipsctl: " + line + "\n");
  return status;
}

int usage(const std::string &line) { return fail(line + " (see " + usage_help() + ")", kUsage); }

void usage_points_at(const std::string &command) { usage_help() = "fipsctl help " + command; }

void hold_output_off_terminal() {
  static char held_output[kHeldOutput];
  if (::isatty(STDOUT_FILENO) == 1) return;
  std::setvbuf(stdout, held_output, _IOFBF, sizeof held_output);
  // A line on standard error would flush the held output early, and the reason of a
  // write that fails there would be lost before the end.
  flush_before_errors() = false;
}

int finish_output(int status) {
  // Standard output that held the library's lines, or that the tool's own output
  // would miss, carries nothing out: the command failed.
  flush_before_errors() = false;  // standard output is closed from here on
  if (!library_output_failure().empty()) {
    __fpurge(stdout);
    std::fclose(stdout);
    fail(library_output_failure());
    return kFailure;
  }
  // What could not be written stays in the buffer or marks the stream; both are
  // seen here, as md5sum and the other tools of the system see them.
  errno = 0;
  int error = std::fflush(stdout) != 0 ? errno : 0;
  bool failed = error != 0 || std::ferror(stdout) != 0;
  if (std::fclose(stdout) != 0 && !failed) {
    failed = true;
    error = errno;
  }
  if (!failed) return status;
  return fail(std::string("write error on standard output") + (error != 0 ? ": " : "") +
              (error != 0 ? std::strerror(error) : ""));
}

}  // namespace fipsctl
