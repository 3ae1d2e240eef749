// Calls of the library that fail as on a faulty disk. A test program that
// links this binds libfips.so's open, fstat, read and fsync to wrappers that
// pass every call through, except the one a FailingCall arms.
#pragma once

#include <string>

class FailingCall {
 public:
  enum Call { kOpen, kFstat, kRead, kFsync };

  // While it lives, the `nth` call (counted from 1) of `call` that names
  // `path` fails with `error`: for open the path it is given, for the others
  // the file their descriptor stands for. Every other call goes through.
  FailingCall(Call call, std::string path, int error, int nth = 1);
  ~FailingCall();
  FailingCall(const FailingCall &) = delete;
  FailingCall &operator=(const FailingCall &) = delete;

  // Whether the armed call was reached and failed.
  bool hit() const { return seen_ >= nth_; }

  // For the wrappers: whether this call, naming `path`, is the one to fail.
  bool fails(Call call, const std::string &path);
  int error() const { return error_; }

 private:
  Call call_;
  std::string path_;
  int error_;
  int nth_;
  int seen_ = 0;
};
