// SPDX-License-Identifier: Apache-2.0
#include "tests/support/run_tool.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "util/handles.h"

// Forks a child whose standard output is a pipe, reads that pipe to its end and only then reaps
// the child, so a tool with much output never stalls on a full pipe.
std::optional<std::string> run_tool(const std::vector<std::string> &argv) {
  if (argv.empty()) return std::nullopt;
  std::vector<char *> args;
  for (const std::string &arg : argv) args.push_back(const_cast<char *>(arg.c_str()));
  args.push_back(nullptr);

  int ends[2];
  // Close-on-exec keeps both ends out of the tool; the copy dup2 makes on standard output lacks
  // the flag and survives.
  if (::pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
  fips::UniqueFd read_end(ends[0]);
  fips::UniqueFd write_end(ends[1]);
  pid_t child = ::fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    // An empty standard input: localedef, for one, fails when the caller has none.
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(write_end.get(), STDOUT_FILENO);
    if (null >= 0) {
      ::dup2(null, STDIN_FILENO);
      ::dup2(null, STDERR_FILENO);
    }
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  // While the parent held its own write end, read would never report end of file.
  write_end.reset();
  std::string output;
  char block[4096];
  for (;;) {
    ssize_t n = ::read(read_end.get(), block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    output.append(block, static_cast<std::size_t>(n));
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return output;
}
