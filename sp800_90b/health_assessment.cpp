// SPDX-License-Identifier: Apache-2.0
#include "sp800_90b/health_assessment.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "sp800_90b/binomial.h"
#include "sp800_90b/samples.h"

namespace fipsctl {
namespace {

// A quotient this close above a whole number is that number: 20 / (20 / 9.0) must
// give the library's cutoff, not one more for the rounding of the claim.
constexpr double kQuotientSlack = 1e-12;

}  // namespace

std::optional<double> default_claim(int bits) {
  if (bits == kSampleBits) return kDefaultClaim;
  return std::nullopt;
}

std::size_t repetition_cutoff(double claim) {
  const double quotient = kFalseAlarmBits / claim;
  // A claim too small for any run to fail it: no run reaches the cutoff.
  if (!(quotient < 0x1p60)) return std::numeric_limits<std::size_t>::max();
  return 1 + static_cast<std::size_t>(std::ceil(quotient * (1 - kQuotientSlack)));
}

std::size_t apt_cutoff(double claim, std::size_t window) {
  // A source that claims no entropy may repeat itself throughout: no count fails it.
  return sp800_90b::binomial_upper_cutoff(window, std::exp2(-claim), kAptFalseAlarm);
}

Assessor::Assessor(double claim) : claim_(claim) {}

void Assessor::add(const unsigned char *data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    const unsigned char sample = data[i];
    if (samples_ % kAptWindow == 0) {
      window_first_ = sample;
      window_count_ = 0;
    }
    if (sample == window_first_) apt_max_count_ = std::max(apt_max_count_, ++window_count_);
    run_ = samples_ > 0 && sample == last_ ? run_ + 1 : 1;
    longest_run_ = std::max(longest_run_, run_);
    last_ = sample;
    ++counts_[sample];
    ++samples_;
  }
}

Assessment Assessor::result() const {
  Assessment a;
  a.samples = samples_;
  a.claim = claim_;
  a.repetition_cutoff = repetition_cutoff(claim_);
  a.longest_run = longest_run_;
  a.repetition_pass = a.longest_run < a.repetition_cutoff;

  a.max_count = *std::max_element(counts_.begin(), counts_.end());
  const auto samples = static_cast<double>(samples_);
  a.p_hat = static_cast<double>(a.max_count) / samples;
  a.p_upper = sp800_90b::upper_bound(a.p_hat, static_cast<double>(samples));
  a.min_entropy = a.p_upper < 1 ? -std::log2(a.p_upper) : 0.0;
  a.estimate_pass = a.min_entropy >= claim_;

  a.apt_cutoff = apt_cutoff(claim_);
  a.apt_windows = (samples_ + kAptWindow - 1) / kAptWindow;
  a.apt_max_count = apt_max_count_;
  a.apt_pass = a.apt_max_count < a.apt_cutoff;
  return a;
}

Assessment assess(const unsigned char *data, std::size_t size, double claim) {
  Assessor assessor(claim);
  assessor.add(data, size);
  return assessor.result();
}

}  // namespace fipsctl
