// SPDX-License-Identifier: Apache-2.0
// The continuous health test applied to the token's raw bytes.
#include "entropy/repetition_count.h"

#include "fips/entropy.h"

extern "C" int fips_entropy_repetition_count_test(const unsigned char *data, int count) noexcept {
  // A single byte or none is never compared and passes; beyond that, no data
  // to look at is no evidence that the source works.
  if (count <= 1) return 1;
  if (data == nullptr) return 0;
  fips::RepetitionCount test;
  for (int i = 0; i < count; ++i) {
    if (!test.feed(data[i])) return 0;
  }
  return 1;
}
