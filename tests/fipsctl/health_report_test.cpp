// SPDX-License-Identifier: Apache-2.0
// The quick check's report: every field in the JSON, the verdict last in the text.
#include "assessment/health_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fipsctl {
namespace {

using Bytes = std::vector<unsigned char>;

Bytes counting(std::size_t size) {
  Bytes data(size);
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<unsigned char>(i);
  return data;
}

TEST(EntropyAssessment, JsonCarriesEveryField) {
  Bytes data = counting(100);
  std::string json = report_json(assess(data.data(), data.size()));
  for (const char *field :
       {"\"samples\": 100", "\"claim\": 2.222222222", "\"repetition_cutoff\": 10", "\"longest_run\": 1",
        "\"repetition_pass\": true", "\"apt_window\": 512", "\"apt_cutoff\": 157", "\"apt_windows\": 1",
        "\"apt_max_count\": 1", "\"apt_pass\": true", "\"max_count\": 1", "\"p_hat\": 0.01,",
        "\"p_upper\": 0.03575829303548901,", "\"min_entropy\": 4.80557832", "\"estimate_pass\": true",
        "\"pass\": true"})
    EXPECT_NE(json.find(field), std::string::npos) << field << " in " << json;
  EXPECT_EQ(json.front(), '{');
  EXPECT_EQ(json.substr(json.size() - 2), "}\n");
}

TEST(EntropyAssessment, TextEndsWithTheVerdict) {
  Bytes good = counting(100);
  std::string text = report_text(assess(good.data(), good.size()));
  EXPECT_NE(text.find("\nclaim: 2.222222 bits per sample\n"), std::string::npos) << text;
  EXPECT_NE(text.find("cutoff 157 for 2.222 bits, 1 windows"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("\nverdict: the samples support the claim\n")) << text;
  Bytes bad(600, 0);
  text = report_text(assess(bad.data(), bad.size()));
  EXPECT_TRUE(
      text.ends_with("\nverdict: fail: the repetition count test fails; the adaptive proportion test "
                     "fails; the estimate is below the claim\n"))
      << text;
}

}  // namespace
}  // namespace fipsctl
