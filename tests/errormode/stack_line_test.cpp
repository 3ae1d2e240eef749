// SPDX-License-Identifier: Apache-2.0
// The frames are functions of this program: it is linked with its symbols
// exported so that the stack line can name them.
#include <execinfo.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fips/errormode.h"
#include "tests/support/fixture.h"

namespace {

std::vector<std::string> split(const std::string &text, const std::string &separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find(separator, start)) != std::string::npos;
       start = end + separator.size()) {
    parts.push_back(text.substr(start, end - start));
  }
  parts.push_back(text.substr(start));
  return parts;
}

// Collects what a stdio stream receives.
class MemoryStream {
 public:
  MemoryStream() : stream_(open_memstream(&data_, &size_)) {}
  ~MemoryStream() {
    if (stream_ != nullptr) std::fclose(stream_);
    std::free(data_);
  }
  FILE *get() const { return stream_; }
  std::string text() {
    std::fflush(stream_);
    return std::string(data_, size_);
  }

 private:
  char *data_ = nullptr;
  std::size_t size_ = 0;
  FILE *stream_;
};

}  // namespace

// Named frames for the stack line; the empty asm after each call keeps the
// compiler from turning it into a jump, which would drop the frame.
extern "C" {
__attribute__((noinline)) void stack_depth_1(FILE *stream, const char *separator) {
  oneline_stack(stream, separator);
  asm volatile("" ::: "memory");
}
__attribute__((noinline)) void stack_depth_2(FILE *stream, const char *separator) {
  stack_depth_1(stream, separator);
  asm volatile("" ::: "memory");
}
__attribute__((noinline)) void stack_depth_3(FILE *stream, const char *separator) {
  stack_depth_2(stream, separator);
  asm volatile("" ::: "memory");
}
__attribute__((noinline)) void stack_depth_4(FILE *stream, const char *separator) {
  stack_depth_3(stream, separator);
  asm volatile("" ::: "memory");
}
__attribute__((noinline)) void stack_depth_5(FILE *stream, const char *separator) {
  stack_depth_4(stream, separator);
  asm volatile("" ::: "memory");
}

// How many entries the backtrace facility puts before the function that calls
// it: none from the C library, one where a sanitizer's interceptor stands in
// between. The stack line's depths count from that same entry 0.
__attribute__((noinline)) int frames_above_caller() {
  void *frames[8];
  int n = backtrace(frames, 8);
  char **symbols = backtrace_symbols(frames, n);
  int found = -1;
  for (int i = 0; symbols != nullptr && i < n && found < 0; ++i) {
    if (std::strstr(symbols[i], "(frames_above_caller+") != nullptr) found = i;
  }
  std::free(symbols);
  asm volatile("" ::: "memory");
  return found;
}

// A shallow stack: a thread's start function has few frames below it.
struct ShallowRun {
  const char *separator;
  int own_frames;  // what the start function itself captures
};
__attribute__((noinline)) void *shallow_stack_start(void *arg) {
  auto *run = static_cast<ShallowRun *>(arg);
  void *frames[64];
  run->own_frames = backtrace(frames, 64);
  oneline_stack(nullptr, run->separator);
  asm volatile("" ::: "memory");
  return nullptr;
}
}

namespace {

using StackLineTest = FipsTest;

TEST_F(StackLineTest, DeepStackGivesFourFramesFromTheCallerOutwardOnTheStream) {
  MemoryStream stream;
  ASSERT_NE(stream.get(), nullptr);
  stack_depth_5(stream.get(), nullptr);
  std::string line = stream.text();

  ASSERT_FALSE(line.empty());
  EXPECT_EQ(line.back(), '\n');
  EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
  std::vector<std::string> frames = split(line.substr(0, line.size() - 1), ", ");
  ASSERT_EQ(frames.size(), 4u) << line;
  int above = frames_above_caller();
  ASSERT_GE(above, 0);
  // Printed depth d is entry d: the caller at depth 1, unless an interceptor took entry 0.
  for (int depth = 1; depth <= 4; ++depth) {
    const std::string &frame = frames[static_cast<std::size_t>(depth - 1)];
    std::string function = depth > above ? "stack_depth_" + std::to_string(depth - above) : "oneline_stack";
    EXPECT_NE(frame.find("(" + function + "+"), std::string::npos) << frame;
    // basename takes the object's directory off the symbol text.
    EXPECT_EQ(frame.find('/'), std::string::npos) << frame;
  }
  EXPECT_EQ(line.find("stack_depth_" + std::to_string(5 - above)), std::string::npos);
  EXPECT_FALSE(file_exists(at("/dev/console")));
}

TEST_F(StackLineTest, ShallowStackGoesWholeToTheConsoleWithSeparatorsOnlyBetween) {
  StdoutCapture out;
  ShallowRun run{"|", 0};
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, nullptr, shallow_stack_start, &run), 0);
  pthread_join(thread, nullptr);
  EXPECT_EQ(out.take(), "");

  // The stack line sees one frame more than the start function did; with
  // fewer than five, every frame but its own is printed.
  std::size_t expected = static_cast<std::size_t>(std::min(run.own_frames, 4));
  std::string line = read_file(at("/dev/console"));
  ASSERT_FALSE(line.empty());
  EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
  std::vector<std::string> frames = split(line.substr(0, line.size() - 1), "|");
  ASSERT_EQ(frames.size(), expected) << line;
  int above = frames_above_caller();
  ASSERT_GE(above, 0);
  ASSERT_GT(frames.size(), static_cast<std::size_t>(above));
  EXPECT_NE(frames[static_cast<std::size_t>(above)].find("(shallow_stack_start+"), std::string::npos) << line;
  for (const std::string &frame : frames) EXPECT_FALSE(frame.empty()) << line;
}

}  // namespace
