// SPDX-License-Identifier: Apache-2.0
// The seed's entropy against the reference tool's answers for n_in 5120, n_out and
// nw 256: each h_in of the table is 640 x some per-sample min-entropy.
#include "assessment/seed_entropy.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace fipsctl {
namespace {

TEST(SeedEntropy, AgreesWithTheReferenceTable) {
  std::ifstream table(CONDITIONING_TABLE);
  ASSERT_TRUE(table) << CONDITIONING_TABLE;
  const std::string seed_case = "$ ea_conditioning -v 5120 256 256 ";
  std::string line;
  int cases = 0;
  while (std::getline(table, line)) {
    if (!line.starts_with(seed_case)) continue;
    const double h_in = std::stod(line.substr(seed_case.size()));
    std::string expected;
    while (std::getline(table, line) && !line.starts_with("(exit")) expected += line + "\n";
    const SeedEntropy s = seed_entropy(h_in / kSeedInputBytes);
    const std::string text = seed_entropy_text(s);
    EXPECT_EQ(text.substr(0, expected.size()), expected) << h_in;
    const bool full = expected.find("Full Entropy") != std::string::npos;
    EXPECT_EQ(s.out.full_entropy, full) << h_in;
    EXPECT_TRUE(text.ends_with(std::string("the seed ") + (full ? "has" : "does not have") +
                               " full entropy: " + sp800_90b::figure_text(s.out.h_out) +
                               " bits in its 256\n"))
        << text;
    ++cases;
  }
  EXPECT_GE(cases, 4);  // full entropy, just short of it, and h_in at and under n_out
}

// A figure with more decimals is cut to six, never rounded up; h_in is then a
// short decimal, and the lines are the reference tool's for that argument.
TEST(SeedEntropy, CutsTheFigureToSixDecimals) {
  struct Case {
    double per_sample;
    const char *taken, *h_in, *h_in_line, *h_out;
    bool full;
  };
  for (const Case &c :
       {Case{6.2820789, "6.282078", "4020.52992", "h_in = 4020.529919999999999946", "256", true},
        Case{0.46870009, "0.4687", "299.968", "h_in = 299.9679999999999999993", "255.9999999999999161504",
             false},
        Case{8, "8", "5120", "h_in = 5120", "256", true}}) {
    const SeedEntropy s = seed_entropy(c.per_sample);
    EXPECT_EQ(s.per_sample, c.taken);
    EXPECT_EQ(s.h_in, c.h_in);
    const std::string text = seed_entropy_text(s);
    EXPECT_NE(text.find(std::string("\n") + c.h_in_line + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("\n(Vetted) h_out = ") + c.h_out + "\n"), std::string::npos) << text;
    EXPECT_EQ(s.out.full_entropy, c.full) << text;
  }
}

}  // namespace
}  // namespace fipsctl
