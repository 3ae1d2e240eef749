/* SPDX-License-Identifier: Apache-2.0 */
// The report's plots: the data files and the gnuplot script that draws them.
// Each plot says what a reader needs to judge it: the histogram from 0 with the
// count a uniform source would give, the autocorrelation with the band that
// uncorrelated samples stay in, and every estimate in the table's order with the
// scaling of the bit string's figures written out and the claim only when one is
// made.
#pragma once

#include <string>
#include <vector>

#include "assessment/sp800_90b_output.h"
#include "sp800_90b/samples.h"

namespace fipsctl {

struct PlotFile {
  const char *name;  // in the report directory
  std::string text;
};

// histogram.dat, autocorrelation.dat, estimates.dat and plots.gp (which writes
// histogram.svg, autocorrelation.svg and estimates.svg), in that order.
std::vector<PlotFile> plot_files(const TrackResults &r, const sp800_90b::Samples &s);

}  // namespace fipsctl
