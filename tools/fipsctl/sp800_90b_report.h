// The report a laboratory can hand in: a Markdown file with the data set's name,
// size and SHA-256, every figure of the assessment and its verdict, and plots of
// the sample histogram, the autocorrelation at small lags and the estimators'
// results against the claim (drawn with gnuplot where it is installed; where it
// is not, the report says so and leaves the plots' data and script beside it).
#pragma once

#include <string>

#include "tools/fipsctl/sp800_90b/samples.h"
#include "tools/fipsctl/sp800_90b_output.h"

namespace fipsctl {

// `raw` is the file as read (its SHA-256 is reported), `s` the samples assessed.
// Writes DIR/report.md and the plots into the unit's directory `dir` (made if
// missing); false, with a line on standard error, when it cannot.
bool write_report(const std::string &dir, const TrackResults &r, const sp800_90b::Samples &s,
                  const sp800_90b::Symbols &raw);

}  // namespace fipsctl
