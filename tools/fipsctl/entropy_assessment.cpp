/*
 * Measures a buffer of 8-bit samples and formats the findings as text or JSON. assess() drives the
 * work: it scans for the longest run, counts each byte value, and turns the highest count into a
 * cautious min-entropy estimate. That estimate then sets the adaptive proportion cutoff, so it
 * must be computed before the windows are judged. The report functions only format a finished
 * Assessment, and no state is kept between calls.
 */
#include "tools/fipsctl/entropy_assessment.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "tools/fipsctl/json_writer.h"

namespace fipsctl {
namespace {

// One counter for each value of an 8-bit byte, so a sample can index the counts without a range
// check.
constexpr std::size_t kSampleValues = 256;

// The buffer suits the figures printed here: probabilities up to 1 and entropies up to 8, with at
// most six decimals. snprintf would cut a longer text short.
std::string fixed(double value, int places) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", places, value);
  return text;
}

const char *verdict(bool pass) { return pass ? "pass" : "fail"; }

}  // namespace

std::size_t longest_run(const unsigned char *data, std::size_t size) {
  std::size_t longest = 0;
  std::size_t run = 0;
  for (std::size_t i = 0; i < size; ++i) {
    // A differing sample starts a new run of length 1, so 7 7 7 2 gives 1, 2, 3, 1 and a longest
    // run of 3. The i > 0 test keeps the first sample from reading before the buffer.
    run = i > 0 && data[i] == data[i - 1] ? run + 1 : 1;
    longest = std::max(longest, run);
  }
  return longest;
}

// Walks k down from the window size, keeping tail equal to P(X > k), until one more term would
// exceed the false-alarm level. With window 21 and 1 bit, P(X = 21) is 2^-21 and fits; adding P(X
// = 20), 21 times as large, does not. The loop stops at k = 20 and the cutoff is 21.
std::size_t apt_cutoff(double entropy, std::size_t window) {
  const double p = std::exp2(-entropy);
  const auto n = static_cast<double>(window);
  // A source that claims no entropy may repeat itself throughout: no count fails it.
  if (!(p < 1)) return window + 1;
  // The upper tail P(X > k) is summed from its small end, so the terms that
  // decide it near the false-alarm level keep their precision.
  const double log_p = std::log(p);
  // p is below 1 here, so this logarithm is finite; log1p keeps its precision when p is tiny.
  const double log_q = std::log1p(-p);
  // Factorials are handled as logarithms because 512! is far beyond the range of a double.
  const double log_n_factorial = std::lgamma(n + 1);
  double tail = 0;  // P(X > k)
  std::size_t k = window;
  while (k > 0) {
    const auto j = static_cast<double>(k);
    const double pmf =
        std::exp(log_n_factorial - std::lgamma(j + 1) - std::lgamma(n - j + 1) + j * log_p + (n - j) * log_q);
    if (tail + pmf > kAptFalseAlarm) break;  // P(X > k - 1) is too large: k is the quantile
    tail += pmf;
    --k;
  }
  return 1 + k;
}

// Windows do not overlap, and `window` must not be 0 or the loop would not advance. With 1,000
// samples and a window of 512 they start at 0 and 512, the second holding 488. No samples give 0.
std::size_t apt_max_count(const unsigned char *data, std::size_t size, std::size_t window) {
  std::size_t most = 0;
  for (std::size_t start = 0; start < size; start += window) {
    const std::size_t end = std::min(size, start + window);
    const auto count = static_cast<std::size_t>(std::count(data + start, data + end, data[start]));
    most = std::max(most, count);
  }
  return most;
}

Assessment assess(const unsigned char *data, std::size_t size) {
  Assessment a;
  a.samples = size;
  a.longest_run = longest_run(data, size);
  a.repetition_pass = a.longest_run < static_cast<std::size_t>(kRepetitionCutoff);

  std::array<std::size_t, kSampleValues> counts{};
  for (std::size_t i = 0; i < size; ++i) ++counts[data[i]];
  a.max_count = *std::max_element(counts.begin(), counts.end());
  const auto samples = static_cast<double>(size);
  a.p_hat = static_cast<double>(a.max_count) / samples;
  // For 1,000 samples with a highest count of 500, p_hat is 0.5, the margin about 0.041, and the
  // estimate -log2(0.541), about 0.887 bits. The cap at 1 matters for small inputs: two differing
  // samples would give 1.788.
  a.p_upper = std::min(1.0, a.p_hat + kMcvZ * std::sqrt(a.p_hat * (1 - a.p_hat) / (samples - 1)));
  // The bound of 1 is handled apart because -log2(1) is negative zero and would print with a minus
  // sign.
  a.min_entropy = a.p_upper < 1 ? -std::log2(a.p_upper) : 0.0;

  // Constant input has an estimate of 0 and so a cutoff of 513, which no window can reach; the
  // repetition count test is what catches it, from 10 samples on.
  a.apt_cutoff = apt_cutoff(a.min_entropy);
  // Rounds up so that a partial last window counts: 1,000 samples make 2 windows.
  a.apt_windows = (size + kAptWindow - 1) / kAptWindow;
  a.apt_max_count = apt_max_count(data, size);
  a.apt_pass = a.apt_max_count < a.apt_cutoff;
  return a;
}

std::string report_text(const Assessment &a) {
  return "samples: " + std::to_string(a.samples) + "\n" +  //
         "repetition count test: " + verdict(a.repetition_pass) + " (longest run " +
         std::to_string(a.longest_run) + ", cutoff " + std::to_string(kRepetitionCutoff) + ")\n" +
         "adaptive proportion test: " + verdict(a.apt_pass) + " (at most " + std::to_string(a.apt_max_count) +
         " of a window's " + std::to_string(kAptWindow) + " samples equal its first, cutoff " +
         std::to_string(a.apt_cutoff) + " for " + fixed(a.min_entropy, 3) + " bits, " +
         std::to_string(a.apt_windows) + " windows)\n" + "most common value: " + std::to_string(a.max_count) +
         " times, p-hat " + fixed(a.p_hat, 6) + ", upper bound " + fixed(a.p_upper, 6) + "\n" +  //
         "min-entropy estimate: " + fixed(a.min_entropy, 6) + " bits per sample\n";
}

// The keys match, in name and order, the list in the --json help of assess-entropy; change both
// together.
std::string report_json(const Assessment &a) {
  JsonWriter json;
  json.begin_object()
      .field("samples", a.samples)
      .field("repetition_cutoff", kRepetitionCutoff)
      .field("longest_run", a.longest_run)
      .field("repetition_pass", a.repetition_pass)
      .field("apt_window", kAptWindow)
      .field("apt_cutoff", a.apt_cutoff)
      .field("apt_windows", a.apt_windows)
      .field("apt_max_count", a.apt_max_count)
      .field("apt_pass", a.apt_pass)
      .field("max_count", a.max_count)
      .field("p_hat", a.p_hat)
      .field("p_upper", a.p_upper)
      .field("min_entropy", a.min_entropy)
      .end_object();
  return json.text() + "\n";
}

}  // namespace fipsctl
