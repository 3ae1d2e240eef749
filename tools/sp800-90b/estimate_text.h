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
};

// The lines of one group of estimators ("mcv"; "collision", "markov",
// "compression"; "t_tuple", "lrs"; the predictors) at -v, for every track.
std::string group_lines(const std::vector<Track> &tracks, const std::vector<const char *> &names);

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
