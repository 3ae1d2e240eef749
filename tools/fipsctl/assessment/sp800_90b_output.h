/* SPDX-License-Identifier: Apache-2.0 */
// What assess-entropy prints for the SP 800-90B tracks: text for a person (one
// line per estimator or test, the verdict and the final figure last) and one JSON
// object with a key for every figure the text shows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "assessment/seed_entropy.h"
#include "sp800_90b/health_assessment.h"
#include "sp800_90b/iid.h"
#include "sp800_90b/non_iid.h"
#include "sp800_90b/restart.h"

namespace fipsctl {

// Everything one assessment found; a track not run is empty.
struct TrackResults {
  std::string file;
  std::size_t samples = 0;
  int bits = 0;
  std::string bits_chosen;  // how: "8, given by --bits" or "8, those of the largest value (255)"
  std::optional<double> claim;
  std::optional<sp800_90b::NonIidResult> non_iid;
  std::optional<sp800_90b::IidResult> iid;
  std::optional<std::uint64_t> shuffle_seed;  // the IID track's, chosen or given
  std::optional<sp800_90b::RestartResult> restart;
  std::optional<Assessment> quick;    // the quick check, when it alone was run
  double entropy = 0;                 // the assessed min-entropy per sample
  std::size_t repetition_cutoff = 0;  // the health tests' cutoffs for it
  std::size_t apt_window = 0;
  std::size_t apt_cutoff = 0;
  const char *library_cutoff_fit = "";  // "matches", "stricter", "more lenient" or, at 0, "not comparable"
  bool tests_pass = true;               // the IID or restart tests, where run
  bool pass = false;                    // tests_pass, and entropy >= claim where one is given
  // The module's seed from 640 such samples: for 8-bit samples with some entropy.
  std::optional<SeedEntropy> seed;
  // For the report: the run's own record (date, versions, the command line that
  // repeats it), and the collection's record kept beside the data set; each may be empty.
  std::string record;
  std::string collection;
};

// The final figure: the restart figure when a restart set was assessed; else the
// IID estimate when the samples passed the IID tests (the lower of it and the
// non-IID figure when both tracks ran), else the non-IID figure; then the cutoffs,
// the seed's entropy and the verdict.
void conclude(TrackResults &r);

// The reference tool's wording for an estimator ("Most Common Value", ...).
const char *estimator_title(const std::string &name);

// The verdict: on the claim when one is given ("supports the claim of 7.000000
// bits per sample"), none on the source without one.
std::string verdict_words(const TrackResults &r);

// The health tests' cutoffs for the figure (for the claim, after the quick
// check) and how the library's compares, in one sentence without its full stop.
std::string health_sentence(const TrackResults &r);

std::string tracks_text(const TrackResults &r);
std::string tracks_json(const TrackResults &r);

// An estimator's intermediate figures, "p_hat 0.00535, p_u 0.006678694".
std::string estimate_figures(const sp800_90b::Estimate &e);

// Six decimals, as the reference tool prints its figures.
std::string six_decimals(double value);

}  // namespace fipsctl
