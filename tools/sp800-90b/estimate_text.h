/* SPDX-License-Identifier: Apache-2.0 */
// The estimators' results in the reference tool's words, at its verbosity levels:
// one line of figures and one of the estimate per estimator (-v), or one line per
// figure (-v -v); and its JSON test cases.
#pragma once

#include <string>
#include <vector>

#include "reference_json.h"
#include "sp800_90b/samples.h"

namespace sp800_90b_tool {

using Estimates = std::vector<fipsctl::sp800_90b::Estimate>;

// One sequence's estimates, how it is named ("Bitstring" or "Literal") and the
// bits of its symbols.
struct Track {
  const Estimates *estimates = nullptr;
  bool bitstring = false;
  int bits = 1;
  // What follows the estimate's title: " (bit string)" for the bit string, or
  // the restart tests' " (Rows)" and " (Cols)"; by default from `bitstring`.
  const char *suffix = nullptr;
};

// How an estimate's figures come before its estimate line: one line of them (-v),
// one line per figure (-v -v), or none (more -v).
enum class Figures { kLine, kBlock, kNone };

// Figures::kLine at -v, kBlock at -v -v, kNone beyond.
Figures figures_at(int verbose);

// The lines of one group of estimators ("mcv"; "collision", "markov",
// "compression"; "t_tuple", "lrs"; the predictors), for every track.
// The restart tests give every track's tuple figures before the tuple estimates
// (`tuple_figures_first`); the non-IID track gives each track's in turn.
std::string group_lines(const std::vector<Track> &tracks, const std::vector<const char *> &names,
                        bool tuple_figures_first = false, Figures figures = Figures::kLine);

// One estimate's figures at -v -v, a line each, its min-entropy last.
std::string figure_block(const Track &t, const fipsctl::sp800_90b::Estimate &e);

// Every estimator's figures at -v -v, track by track within each estimator.
std::string figure_lines(const std::vector<Track> &tracks);

// The reference tool's test cases for the estimators, in its order; `original`
// or `bitstring` may be null.
Json::Array estimator_cases(const Estimates *original, const Estimates *bitstring);

// The estimate `name` of `estimates`, or null.
const fipsctl::sp800_90b::Estimate *find(const Estimates &estimates, const char *name);

// A figure of an estimate by name; 0 when it has none of that name.
double figure(const fipsctl::sp800_90b::Estimate &e, const char *name);

}  // namespace sp800_90b_tool
