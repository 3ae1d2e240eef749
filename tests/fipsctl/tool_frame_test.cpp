// SPDX-License-Identifier: Apache-2.0
// The frame run with commands of the test's own: whatever an action throws, the
// operator reads one line in the tool's words, never the exception's own text;
// the command a line names runs, whichever commands the frame built for it.
#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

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

// The frame builds only the command the words before it name: a value of --root
// or an argument that is another command's name must not pass for the command.
TEST(ToolFrame, TheCommandNamedRunsWithItsOwnArguments) {
  struct Case {
    std::vector<std::string> words;
    std::string ran;  // "md5 FILE" or "status", and the unit after "@"
  } cases[] = {
      {{"--root", "md5", "status"}, "status@md5"},
      {{"--root=md5", "--json", "status"}, "status@md5"},
      {{"md5", "status"}, "md5 status@./unit"},
      {{"status", "--root", "md5"}, "status@md5"},
      {{"--root", "status", "md5", "help"}, "md5 help@status"},
  };
  for (const Case &c : cases) {
    Tool tool;
    std::string ran;
    std::string file;
    tool.command(
            "md5", "a command of the test",
            [&] {
              ran = "md5 " + file + "@" + tool.root();
              return static_cast<int>(kSuccess);
            },
            false)
        .add_option("file", file, "a file")
        .required();
    tool.command(
        "status", "another",
        [&] {
          ran = "status@" + tool.root();
          return static_cast<int>(kSuccess);
        },
        false);
    std::vector<std::string> words = {"fipsctl"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    std::vector<char *> argv;
    for (std::string &word : words) argv.push_back(word.data());
    testing::internal::CaptureStderr();
    const int status = tool.run(static_cast<int>(argv.size()), argv.data());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, kSuccess) << c.ran << ": " << err;
    EXPECT_EQ(ran, c.ran);
  }
}

}  // namespace
}  // namespace fipsctl
