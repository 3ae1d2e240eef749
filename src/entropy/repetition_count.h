/* SPDX-License-Identifier: Apache-2.0 */
// The repetition count test over raw token bytes: a byte value repeated
// kRepetitionCutoff times in a row means the source is stuck.
#pragma once

namespace fips {

inline constexpr int kRepetitionCutoff = 10;

// The test's whole state: the value of the current run and its length.
class RepetitionCount {
 public:
  // False as soon as the run that `sample` lengthens or starts reaches the cutoff.
  bool feed(unsigned char sample) noexcept {
    if (run_ > 0 && sample == value_) {
      ++run_;
    } else {
      value_ = sample;
      run_ = 1;
    }
    return run_ < kRepetitionCutoff;
  }

 private:
  unsigned char value_ = 0;
  int run_ = 0;
};

}  // namespace fips
