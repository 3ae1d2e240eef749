// SPDX-License-Identifier: Apache-2.0
// The frame run with commands of the test's own: whatever an action throws, the
// operator reads one line in the tool's words, never the exception's own text.
#include <gtest/gtest.h>

#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>

#include "frame/tool.h"

namespace fipsctl {
namespace {

// Runs `tool` on "fipsctl COMMAND"; the status, and standard error in `err`.
int run(Tool &tool, std::string command, std::string &err) {
  std::string name = "fipsctl";
  char *argv[] = {name.data(), command.data()};
  testing::internal::CaptureStderr();
  int status = tool.run(2, argv);
  err = testing::internal::GetCapturedStderr();
  return status;
}

TEST(ToolFrame, AnExceptionFromACommandIsOneLineInTheToolsWords) {
  struct Case {
    std::function<int()> action;
    std::string line;
  } cases[] = {
      {[]() -> int { throw std::runtime_error("basic_string::_M_create raw text"); },
       "fipsctl: md5: an internal error stopped the command\n"},
      {[]() -> int {
         throw std::filesystem::filesystem_error("raw text", "unit/sim",
                                                 std::error_code(ENOSPC, std::generic_category()));
       },
       "fipsctl: md5: No space left on device\n"},
      {[]() -> int { throw std::bad_alloc(); }, "fipsctl: md5: out of memory\n"},
  };
  for (const Case &c : cases) {
    Tool tool;
    tool.command("md5", "a command of the test", c.action, false);
    std::string err;
    EXPECT_EQ(run(tool, "md5", err), kFailure);
    EXPECT_EQ(err, c.line);
  }
}

TEST(ToolFrame, ACommandMissingFromTheTableStopsTheTool) {
  Tool tool;
  tool.command(
      "no-such-command", "not in the table", [] { return static_cast<int>(kSuccess); }, false);
  std::string err;
  EXPECT_EQ(run(tool, "no-such-command", err), kFailure);
  EXPECT_EQ(err, "fipsctl: internal error: the command table lacks no-such-command\n");
}

}  // namespace
}  // namespace fipsctl
