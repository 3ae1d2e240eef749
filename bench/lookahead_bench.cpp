// SPDX-License-Identifier: Apache-2.0
// lookahead_bench FILE [v53]: runs the configuration look-ahead once on FILE and
// prints its result on standard output, the time it took on standard error.
// lookahead_bench --stack FILE [v53]: runs it once on a thread of its own and
// prints the bytes of the caller's stack the call took, beyond what a thread
// that calls nothing takes.
// lookahead_bench --piece: prints the bytes the look-ahead reads at a time,
// the piece its floor reads in.
// Links libfips and the tests' recording platform: the look-ahead only reads
// FILE, and every fixed path resolves under a scratch root made here.
#include <pthread.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "fips/mode.h"
#include "mode/config_scan.h"
#include "tests/support/recording_platform.h"

namespace {

struct Call {
  const char *path = nullptr;
  bool v53 = false;
  bool idle = false;  // calls nothing: the thread's own use
  int result = 0;
};

void *run_call(void *argument) {
  auto *call = static_cast<Call *>(argument);
  if (!call->idle)
    call->result = call->v53 ? fips_status_lookahead_v53(call->path) : fips_status_lookahead(call->path);
  return nullptr;
}

// The bytes of a painted stack of its own that a thread running `call` touched.
long stack_used(Call &call) {
  constexpr std::size_t kSize = std::size_t{1} << 20;
  constexpr unsigned char kPaint = 0xa5;
  auto *stack = static_cast<unsigned char *>(std::aligned_alloc(4096, kSize));
  if (stack == nullptr) return -1;
  std::memset(stack, kPaint, kSize);
  pthread_attr_t attributes;
  pthread_t thread;
  bool ran = pthread_attr_init(&attributes) == 0 && pthread_attr_setstack(&attributes, stack, kSize) == 0 &&
             pthread_create(&thread, &attributes, run_call, &call) == 0 && pthread_join(thread, nullptr) == 0;
  std::size_t low = 0;
  while (low < kSize && stack[low] == kPaint) ++low;
  std::free(stack);
  return ran ? static_cast<long>(kSize - low) : -1;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 2 && std::strcmp(argv[1], "--piece") == 0) {
    std::printf("%zu\n", fips::kScanPiece);
    return 0;
  }
  const bool stack = argc >= 2 && std::strcmp(argv[1], "--stack") == 0;
  const int first = stack ? 2 : 1;
  const bool v53 = argc == first + 2 && std::strcmp(argv[first + 1], "v53") == 0;
  if (argc < first + 1 || argc > first + 2 || (argc == first + 2 && !v53)) {
    std::fprintf(stderr, "usage: lookahead_bench [--stack] FILE [v53]\n");
    return 2;
  }
  const char *path = argv[first];
  char root[] = "/tmp/fips-bench-XXXXXX";
  if (mkdtemp(root) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  rec::reset(root);

  if (stack) {
    Call idle{path, v53, true};
    Call call{path, v53, false};
    const long before = stack_used(idle);
    const long used = stack_used(call);
    ::rmdir(root);
    if (before < 0 || used < 0) {
      std::fprintf(stderr, "lookahead_bench: no thread with a stack of its own\n");
      return 1;
    }
    std::printf("%ld\n", used - before);
    return 0;
  }

  const auto begin = std::chrono::steady_clock::now();
  const int result = v53 ? fips_status_lookahead_v53(path) : fips_status_lookahead(path);
  const auto elapsed = std::chrono::steady_clock::now() - begin;

  std::printf("%s %d\n", v53 ? "fips_status_lookahead_v53" : "fips_status_lookahead", result);
  std::fprintf(
      stderr, "elapsed_us %lld\n",
      static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count()));
  ::rmdir(root);
  return 0;
}
