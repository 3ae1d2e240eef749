// How good a run of 8-bit entropy samples looks: the two continuous health tests
// and the most-common-value min-entropy estimate, for operators who must judge a
// token before relying on it.
#pragma once

#include <cstddef>
#include <string>

namespace fipsctl {

constexpr int kRepetitionCutoff = 10;       // the run length that fails the repetition count test
constexpr std::size_t kAptWindow = 512;     // samples per adaptive proportion window
constexpr double kAptFalseAlarm = 0x1p-20;  // the tests' false-alarm probability
constexpr double kMcvZ = 2.576;             // the upper end of a 99% confidence interval
constexpr std::size_t kMinSamples = 2;      // the estimate's bound divides by L - 1

struct Assessment {
  std::size_t samples = 0;
  std::size_t longest_run = 0;    // the longest run of one value
  bool repetition_pass = false;   // longest_run < kRepetitionCutoff
  std::size_t max_count = 0;      // occurrences of the most common value
  double p_hat = 0;               // max_count / samples
  double p_upper = 0;             // upper bound of p_hat at kMcvZ
  double min_entropy = 0;         // -log2 p_upper, bits per sample
  std::size_t apt_cutoff = 0;     // for min_entropy
  std::size_t apt_windows = 0;    // windows begun, the last one maybe partial
  std::size_t apt_max_count = 0;  // the most repeats of a window's first sample in its window
  bool apt_pass = false;          // apt_max_count < apt_cutoff
};

// The longest run of equal samples (0 for no samples).
std::size_t longest_run(const unsigned char *data, std::size_t size);

// The adaptive proportion test's cutoff for a window of `window` samples whose
// source claims `entropy` bits per sample: 1 + the smallest k for which
// P(Binomial(window, 2^-entropy) <= k) >= 1 - kAptFalseAlarm.
std::size_t apt_cutoff(double entropy, std::size_t window = kAptWindow);

// The largest count, over the windows of `window` samples, of the window's first
// sample within its window (the first sample counts); a trailing partial window counts.
std::size_t apt_max_count(const unsigned char *data, std::size_t size, std::size_t window = kAptWindow);

// The whole assessment; `size` must be at least kMinSamples.
Assessment assess(const unsigned char *data, std::size_t size);

// A report for the operator, and one JSON object with the fields of Assessment as keys.
std::string report_text(const Assessment &a);
std::string report_json(const Assessment &a);

}  // namespace fipsctl
