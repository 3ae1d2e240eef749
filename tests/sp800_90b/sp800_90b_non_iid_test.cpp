// SPDX-License-Identifier: Apache-2.0
// The non-IID track on the reference tool's four published sample files: every
// estimator's result, H_original, H_bitstring and the final figure agree with the
// tool's own output to the six decimals it prints. A sanitizer build runs the
// track on the first samples of each file instead, where no reference figure
// exists, and checks what must hold of any result.
#include <gtest/gtest.h>

#include <string>

#include "sp800_90b/non_iid.h"
#include "tests/sp800_90b/sp800_90b_reference.h"

namespace fipsctl::sp800_90b {
namespace {

using testing::read_reference_output;
using testing::reference_samples;
using testing::six;

#ifdef FIPSCTL_SHORT_SAMPLES
constexpr std::size_t kLimit = 100000;
#else
constexpr std::size_t kLimit = 0;
#endif

class NonIidReference : public ::testing::TestWithParam<const char *> {};

TEST_P(NonIidReference, AgreesWithTheReferenceTool) {
  const std::string name = GetParam();
  const Symbols raw = reference_samples(name, kLimit);
  const Samples s = make_samples(raw, inferred_bits(raw));
  const NonIidResult r = non_iid(s);
  for (const std::vector<Estimate> *set : {&r.original, &r.bitstring}) {
    for (const Estimate &e : *set) {
      ASSERT_TRUE(e.applies) << e.name;
      EXPECT_GE(e.entropy, 0) << e.name;
      EXPECT_LE(e.entropy, set == &r.original ? s.bits : 1) << e.name;
    }
  }
  EXPECT_EQ(r.h_original, least(r.original, s.bits));
  EXPECT_EQ(r.entropy, s.binary() ? r.h_original : std::min(r.h_original, s.bits * r.h_bitstring));
  if (kLimit != 0) GTEST_SKIP() << "a sanitizer build checks a shorter sample, against no reference";

  const testing::ReferenceOutput ref = read_reference_output(name + ".noniid.txt");
  EXPECT_EQ(s.bits, name == "truerand_8bit" ? 8 : name == "truerand_4bit" ? 4 : 1);
  std::size_t compared = 0;
  for (const auto &[key, printed] : ref.estimates) {
    const bool on_bits = key.ends_with("/bitstring");
    const std::string estimator = on_bits ? key.substr(0, key.find('/')) : key;
    bool found = false;
    for (const Estimate &e : on_bits ? r.bitstring : r.original) {
      if (e.name != estimator) continue;
      found = true;
      EXPECT_EQ(six(e.entropy), printed) << name << " " << key;
      ++compared;
    }
    EXPECT_TRUE(found) << name << ": no " << key;
  }
  EXPECT_EQ(compared, r.original.size() + r.bitstring.size()) << "an estimate the reference does not print";
  EXPECT_EQ(six(r.h_original), ref.figures.at("H_original"));
  if (!s.binary()) {
    EXPECT_EQ(six(r.h_bitstring), ref.figures.at("H_bitstring"));
    EXPECT_EQ(six(r.entropy),
              ref.figures.at("min(H_original, " + std::to_string(s.bits) + " X H_bitstring)"));
  }
}

INSTANTIATE_TEST_SUITE_P(Files, NonIidReference,
                         ::testing::Values("truerand_8bit", "truerand_4bit", "truerand_1bit", "data.pi"),
                         testing::file_test_name);

}  // namespace
}  // namespace fipsctl::sp800_90b
