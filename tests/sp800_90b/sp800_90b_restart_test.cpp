// SPDX-License-Identifier: Apache-2.0
// The restart tests on the reference tool's restart data set (truerand_4bit read
// as 1,000 rows of 1,000): X_max, both verdicts, every estimator over the rows and
// the columns, H_r, H_c and the final figure agree with the tool's output.
#include <gtest/gtest.h>

#include "sp800_90b/restart.h"
#include "tests/sp800_90b/sp800_90b_reference.h"

namespace fipsctl::sp800_90b {
namespace {

using testing::six;

TEST(RestartReference, AgreesWithTheReferenceTool) {
#ifdef FIPSCTL_SHORT_SAMPLES
  GTEST_SKIP() << "a sanitizer build skips the million-sample restart set";
#endif
  const testing::ReferenceOutput ref = testing::read_reference_output("restart_truerand_4bit.restart.txt");
  const Symbols raw = testing::reference_samples("truerand_4bit");
  const Samples s = make_samples(raw, inferred_bits(raw));
  const double h_initial = std::stod(ref.figures.at("H_I"));
  const RestartResult r = restart_tests(s, h_initial);

  EXPECT_EQ(std::to_string(r.x_max), ref.figures.at("X_max"));
  auto has = [&](const char *v) {
    return std::find(ref.verdicts.begin(), ref.verdicts.end(), v) != ref.verdicts.end();
  };
  EXPECT_TRUE(has(r.sanity_pass ? "Restart Sanity Check Passed..." : "Restart Sanity Check Failed..."));
  EXPECT_TRUE(has(r.validation_pass ? "Validation Test Passed..." : "Validation Test Failed..."));
  std::size_t compared = 0;
  for (const auto &[key, printed] : ref.estimates) {
    const bool rows = key.ends_with("/rows");
    const std::string estimator = key.substr(0, key.find('/'));
    for (const Estimate &e : rows ? r.rows : r.columns) {
      if (e.name != estimator) continue;
      EXPECT_EQ(six(e.entropy), printed) << key;
      ++compared;
    }
  }
  EXPECT_EQ(compared, r.rows.size() + r.columns.size());
  EXPECT_EQ(six(r.h_rows), ref.figures.at("H_r"));
  EXPECT_EQ(six(r.h_columns), ref.figures.at("H_c"));
  EXPECT_EQ(six(r.entropy), ref.figures.at("min(H_r, H_c, H_I)"));
}

// A source that restarts into the same value fails the sanity check: one value
// fills a column.
TEST(RestartTests, AStuckStartFailsTheSanityCheck) {
  Samples s;
  s.bits = 4;
  s.symbols.resize(kRestartRows * kRestartColumns);
  for (std::size_t i = 0; i < s.symbols.size(); ++i)
    s.symbols[i] = static_cast<std::uint8_t>((i * 7 + i / 13) % 16);
  for (std::size_t row = 0; row < kRestartRows; ++row) s.symbols[row * kRestartColumns] = 3;
  const RestartResult r = restart_tests(s, 3.5);
  EXPECT_EQ(r.x_max, kRestartRows);
  EXPECT_FALSE(r.sanity_pass);
  EXPECT_EQ(r.entropy, 0);
}

}  // namespace
}  // namespace fipsctl::sp800_90b
