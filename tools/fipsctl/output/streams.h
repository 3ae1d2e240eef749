/* SPDX-License-Identifier: Apache-2.0 */
// What the tool writes, and the one way it writes it: through C stdio, the
// library's own path, so that the tool's text and the library's lines share one
// buffer, one flush and one error state. Every line on standard error goes
// through fail(), "fipsctl: " first.
#pragma once

#include <string>
#include <string_view>

namespace fipsctl {

enum ExitStatus { kSuccess = 0, kFailure = 1, kUsage = 2 };

// The tool's own text on standard output; nothing once the library's lines could
// not be kept off it (library_output.h), since the command has failed.
void print(std::string_view text);
// Lets what standard output holds out now, ahead of the lines on standard error
// that follow it.
void flush_output();
// Text on standard error as it is: a prompt, the end of an entry typed unseen, the
// remarks of a command whose standard output is data.
void print_error(std::string_view text);

// The tool's one way to say what went wrong: "fipsctl: LINE" on standard error,
// and `status` back for the caller to return. A warning or a notice that the
// command goes on after passes kSuccess.
int fail(const std::string &line, int status = kFailure);
// A command line that is wrong: the line points at the running command's help
// (usage_points_at), or at the tool's before one runs; kUsage.
int usage(const std::string &line);
void usage_points_at(const std::string &command);

// Off a terminal standard output is held until the end, so that a write that
// fails is seen, with its reason, when the output is finished; a terminal keeps
// its lines, and each line on standard error lets what is before it out first.
void hold_output_off_terminal();
// Flushes and closes standard output: output that could not be written is a
// failure of the command, with one line on standard error.
int finish_output(int status);

}  // namespace fipsctl
