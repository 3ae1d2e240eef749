/* SPDX-License-Identifier: Apache-2.0 */
// The reference tool's own outputs on its published sample files, read back so
// that the agreement tests take every figure from them rather than from a copy.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "sp800_90b/samples.h"

namespace fipsctl::sp800_90b::testing {

// The directory of the decompressed sample files and the outputs (set by the build).
std::string reference_dir();

// The samples of `name`.bin, all of them or the first `limit`.
Symbols reference_samples(const std::string &name, std::size_t limit = 0);

struct ReferenceOutput {
  std::string sha256;
  // Each estimator's result as printed (six decimals), by our name for it and its
  // sequence: "mcv", "mcv/bitstring", "mcv/rows", "mcv/cols", ...
  std::map<std::string, std::string> estimates;
  // The other "Name: value" lines as printed, e.g. "H_original" -> "3.687754".
  std::map<std::string, std::string> figures;
  // The lines that give a verdict ("** Passed chi square tests", "Restart Sanity Check Passed...").
  std::vector<std::string> verdicts;
  // The permutation tests: statistic name -> (C0, C1, C2, failed).
  struct Counts {
    long c0 = 0, c1 = 0, c2 = 0;
    bool failed = false;
  };
  std::map<std::string, Counts> permutation;
  std::map<std::string, std::string> initial;  // initial test results as printed
};

ReferenceOutput read_reference_output(const std::string &file_name);

// A parameterised test's name from its sample file's name.
std::string file_test_name(const ::testing::TestParamInfo<const char *> &file);

// How the reference tool prints a figure: six decimals.
std::string six(double value);

}  // namespace fipsctl::sp800_90b::testing
