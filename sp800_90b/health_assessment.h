/* SPDX-License-Identifier: Apache-2.0 */
// How good a run of 8-bit entropy samples looks: the two continuous health tests,
// with their cutoffs for the min-entropy the source claims, and the
// most-common-value min-entropy estimate, for operators who must judge a token
// before relying on it. The samples are taken in blocks of any size, so a file
// of any length is judged in constant memory.
#pragma once

#include <array>
#include <cstddef>
#include <optional>

namespace fipsctl {

constexpr double kFalseAlarmBits = 20;      // the tests' false-alarm probability is 2^-20
constexpr double kAptFalseAlarm = 0x1p-20;  // the same, as a probability
constexpr std::size_t kAptWindow = 512;     // samples per adaptive proportion window, for 8-bit samples
constexpr std::size_t kMinSamples = 2;      // the estimate's bound divides by L - 1
constexpr int kSampleBits = 8;
// The lowest claim whose repetition count cutoff, 1 + ceil(20 / H), is the library's 10.
constexpr double kDefaultClaim = kFalseAlarmBits / 9;

// The claim taken when the operator gives none: kDefaultClaim for 8-bit samples;
// none for narrower ones, whose verdict needs a claim.
std::optional<double> default_claim(int bits);

// The repetition count test's cutoff for a source that claims `claim` bits per
// sample (more than 0): 1 + ceil(20 / claim), the run length that fails.
std::size_t repetition_cutoff(double claim);

// The adaptive proportion test's cutoff for a window of `window` samples whose
// source claims `claim` bits per sample: 1 + the smallest k for which
// P(Binomial(window, 2^-claim) <= k) >= 1 - kAptFalseAlarm.
std::size_t apt_cutoff(double claim, std::size_t window = kAptWindow);

struct Assessment {
  std::size_t samples = 0;
  double claim = 0;  // bits per sample the cutoffs and the verdict are for
  std::size_t repetition_cutoff = 0;
  std::size_t longest_run = 0;   // the longest run of one value
  bool repetition_pass = false;  // longest_run < repetition_cutoff
  std::size_t max_count = 0;     // occurrences of the most common value
  double p_hat = 0;              // max_count / samples
  double p_upper = 0;            // upper bound of p_hat at the tracks' z (sp800_90b::upper_bound)
  double min_entropy = 0;        // -log2 p_upper, bits per sample
  bool estimate_pass = false;    // min_entropy >= claim
  std::size_t apt_cutoff = 0;
  std::size_t apt_windows = 0;    // windows begun, the last one maybe partial
  std::size_t apt_max_count = 0;  // the most repeats of a window's first sample in its window
  bool apt_pass = false;          // apt_max_count < apt_cutoff
  bool pass() const { return repetition_pass && apt_pass && estimate_pass; }
};

// The assessment taken block by block: the runs and the windows go on across
// the blocks, and only counts are kept.
class Assessor {
 public:
  explicit Assessor(double claim);
  void add(const unsigned char *data, std::size_t size);
  // The assessment of every sample added; at least kMinSamples of them.
  Assessment result() const;

 private:
  static constexpr std::size_t kSampleValues = 256;

  double claim_;
  std::size_t samples_ = 0;
  std::array<std::size_t, kSampleValues> counts_{};
  unsigned char last_ = 0;  // the sample before the next one, once there is one
  std::size_t run_ = 0;
  std::size_t longest_run_ = 0;
  unsigned char window_first_ = 0;
  std::size_t window_count_ = 0;  // of window_first_ in the current window
  std::size_t apt_max_count_ = 0;
};

// The whole assessment of samples held in memory; `size` must be at least kMinSamples.
Assessment assess(const unsigned char *data, std::size_t size, double claim = kDefaultClaim);

}  // namespace fipsctl
