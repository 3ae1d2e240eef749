// The continuous health test applied to the token's raw bytes.
#include "entropy/repetition_count.h"

#include "fips/entropy.h"

extern "C" int fips_entropy_repetition_count_test(const unsigned char *data, int count) noexcept {
  // No data to look at is no evidence that the source works.
  if (data == nullptr) return count > 0 ? 0 : 1;
  fips::RepetitionCount test;
  for (int i = 0; i < count; ++i) {
    if (!test.feed(data[i])) return 0;
  }
  return 1;
}
