// SPDX-License-Identifier: Apache-2.0
#include "assessment/seed_entropy.h"

#include <cmath>

namespace fipsctl {
namespace {

namespace b = sp800_90b;

// Adds nothing when the result is not close to the bound, so the caller can call it for all three
// bounds in turn.
void closeness(std::string &line, const char *bound, const b::Closeness &c) {
  if (c.close)
    line += std::string("; Close to ") + bound + " (epsilon = 2^(" + b::figure_text(c.log2_epsilon) + "))";
}

// Figures are held as whole millionths, so that the multiplication by 640 is exact and no binary
// rounding shows in the text.
constexpr unsigned long kMicro = 1000000;

// `micro` millionths as a decimal without trailing zeros: 4020529920 is "4020.52992".
std::string decimal(unsigned long micro) {
  // Adding kMicro keeps the leading zeros: 5000 becomes 1005000, then "005000", then "005". If all
  // six digits are 0, npos + 1 wraps to 0, the fraction is erased and no point is printed.
  std::string fraction = std::to_string(kMicro + micro % kMicro).substr(1);
  fraction.erase(fraction.find_last_not_of('0') + 1);
  return std::to_string(micro / kMicro) + (fraction.empty() ? "" : "." + fraction);
}

}  // namespace

SeedEntropy seed_entropy(double per_sample) {
  SeedEntropy s;
  s.in.n_in = kSeedInputBytes * 8;
  s.in.n_out = kSeedBits;
  s.in.nw = kSeedBits;
  // 6.2820785 becomes 6282078 millionths, so per_sample is "6.282078"; times 640 that is
  // 4020529920, and h_in is "4020.52992".
  const auto micro = static_cast<unsigned long>(std::floor(per_sample * kMicro));
  s.per_sample = decimal(micro);
  // At 8 bits per sample the product is 5,120,000,000, more than 32 bits hold, so this needs a
  // 64-bit unsigned long.
  s.h_in = decimal(micro * kSeedInputBytes);
  b::read_figure(s.h_in, s.in.h_in);
  s.out = b::condition(s.in);
  return s;
}

std::string seed_entropy_text(const SeedEntropy &s) {
  const b::ConditioningResult &r = s.out;
  std::string text = "n_in = " + std::to_string(s.in.n_in) + "\nn_out = " + std::to_string(s.in.n_out) +
                     "\nnw = " + std::to_string(b::effective_width(s.in)) +
                     "\nh_in = " + b::figure_text(s.in.h_in) + "\nAttempting to compute entropy with " +
                     std::to_string(r.precision) +
                     " bits of precision.\nOutput_Entropy(*) = " + b::figure_text(r.output_entropy);
  closeness(text, "n_out", r.to_n_out);
  closeness(text, "nw", r.to_nw);
  closeness(text, "h_in", r.to_h_in);
  text += "\n(Vetted) h_out = " + b::figure_text(r.h_out) + "\n";
  // The full-entropy remark belongs to the epsilon line and appears only with it; the closing
  // sentence about the seed is always written.
  if (r.epsilon_shown) {
    text += "epsilon = 2^(" + b::figure_text(r.log2_epsilon) + ")";
    if (r.full_entropy)
      text +=
          ": FIPS 140-3 IG D.K Resolution 19 Full Entropy if the conditioning component security strength is "
          ">= " +
          std::to_string(s.in.n_out);
    text += "\n";
  }
  text += std::string("the seed ") + (r.full_entropy ? "has" : "does not have") +
          " full entropy: " + b::figure_text(r.h_out) + " bits in its " + std::to_string(kSeedBits) + "\n";
  return text;
}

// Writes one complete object as a value, so inside another object the caller must have written the
// key first, as tracks_json does.
void seed_entropy_json(JsonWriter &json, const SeedEntropy &s) {
  json.begin_object()
      .field("n_in", std::uint64_t{s.in.n_in})
      .field("n_out", std::uint64_t{s.in.n_out})
      .field("nw", std::uint64_t{b::effective_width(s.in)})
      .field("h_in", static_cast<double>(s.in.h_in))
      .field("h_out", static_cast<double>(s.out.h_out));
  if (s.out.epsilon_shown) json.field("log2_epsilon", static_cast<double>(s.out.log2_epsilon));
  json.field("full_entropy", s.out.full_entropy).end_object();
}

}  // namespace fipsctl
