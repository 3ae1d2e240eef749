/* SPDX-License-Identifier: Apache-2.0 */
// Calls of the library that fail as on a faulty disk, or that meet a change
// another process makes just before them. A test program that links this
// binds libfips.so's open, openat, fstat, read, write, fsync, renameat and close to
// wrappers that pass every call through, except the one a FailingCall arms.
#pragma once

#include <functional>
#include <string>

class FailingCall {
 public:
  enum Call { kOpen, kOpenat, kFstat, kRead, kWrite, kFsync, kClose, kRenameat };

  // While it lives, the `nth` call (counted from 1) of `call` that names
  // `path` fails with `error`: for open the path it is given, for openat that
  // path below its directory's, for renameat the new name so, for the others
  // the file their descriptor stands for. A `path` ending in "*" names every
  // path that begins with what comes before it (a replacement's new version,
  // whose name holds a pid and a count). Every other call goes through. A
  // failed close has closed the descriptor all the same, as close(2) does.
  FailingCall(Call call, std::string path, int error, int nth = 1);
  // While it lives, `before` runs just before that call, which then goes
  // through as usual: the file truncated or replaced under the library.
  FailingCall(Call call, std::string path, std::function<void()> before, int nth = 1);
  ~FailingCall();
  FailingCall(const FailingCall &) = delete;
  FailingCall &operator=(const FailingCall &) = delete;

  // Runs `body` in a child process that is killed with SIGKILL just before
  // the `nth` call of `call` naming `path`, as a kill leaves the unit at that
  // point; true when the child was killed there, false when it ran to its end.
  static bool killed_at(Call call, const std::string &path, int nth, const std::function<void()> &body);

  // Whether the armed call was reached and failed.
  bool hit() const { return seen_ >= nth_; }

  // For the wrappers: whether this call, naming `path`, is the one to fail.
  bool fails(Call call, const std::string &path);
  int error() const { return error_; }
  // Runs the change armed in place of a failure; false when a failure is armed.
  bool change();

 private:
  Call call_;
  std::string path_;
  int error_;
  std::function<void()> before_;
  int nth_;
  int seen_ = 0;
};
