// SPDX-License-Identifier: Apache-2.0
#include "output/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace fipsctl {
namespace {

// Pins the exact text that json_string and JsonWriter produce, spacing included. The string cases
// call json_string directly, while the writer cases chain calls on one JsonWriter and read text()
// once the outermost container is closed. The writer, not the caller, places the separators, and
// the last case shows that keys need the same escaping as values.
TEST(JsonString, EscapesWhatJsonCannotCarryAndKeepsTheRest) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"", "\"\""},
      {"plain /data/etc/x", "\"plain /data/etc/x\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"line\nnext\ttab\rret", "\"line\\nnext\\ttab\\rret\""},
      {std::string("nul\0end", 7), "\"nul\\u0000end\""},
      {"\x01\x1f\x7f", "\"\\u0001\\u001f\\u007f\""},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\x92", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\x92\""},
      // Not UTF-8: a lone continuation byte, a cut sequence, an overlong form, a surrogate.
      {"a\x80z", "\"a\\ufffdz\""},
      {"a\xe2\x82", "\"a\\ufffd\\ufffd\""},
      {"\xc0\xaf", "\"\\ufffd\\ufffd\""},
      {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
      {"\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},
  };
  for (const Case &c : cases) EXPECT_EQ(json_string(c.in), c.out) << c.out;
}

TEST(JsonWriter, SeparatesMembersOfNestedObjectsAndArrays) {
  JsonWriter json;
  // The chain returns to an outer container after closing an inner one, so the comma state must
  // survive nesting: -3 still gets its comma after the inner object ends.
  json.begin_object()
      .field("name", "rng")
      .key("tests")
      .begin_array()
      .begin_object()
      .field("ok", true)
      .end_object()
      .value(-3)
      .null()
      .begin_array()
      .end_array()
      .end_array()
      .key("empty")
      .begin_object()
      .end_object()
      .field("count", std::size_t{7})
      .end_object();
  EXPECT_EQ(json.text(),
            R"({"name": "rng", "tests": [{"ok": true}, -3, null, []], "empty": {}, "count": 7})");
}

TEST(JsonWriter, NumbersThatJsonCannotCarryAreNull) {
  JsonWriter json;
  // Non-finite numbers keep their places as null, so the array still has four elements.
  json.begin_array()
      .value(0.25)
      .value(std::numeric_limits<double>::quiet_NaN())
      .value(std::numeric_limits<double>::infinity())
      .value(-std::numeric_limits<double>::infinity())
      .end_array();
  EXPECT_EQ(json.text(), "[0.25, null, null, null]");
}

TEST(JsonWriter, NumbersAreTheShortestTextThatReadsBackExactly) {
  struct Case {
    double in;
    const char *out;
  } cases[] = {
      {0.1, "0.1"},
      {1e-300, "1e-300"},
      {7.630876308123457, "7.630876308123457"},  // %.10g gave 7.630876308
      {0.1 + 0.2, "0.30000000000000004"},
      {2.5758293035489008, "2.575829303548901"},  // 17 digits in the source, 16 suffice
      {20.0 / 9, "2.2222222222222223"},
      {8, "8"},
      {-3, "-3"},
      {0, "0"},
      {65797, "65797"},
      {1e21, "1e+21"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
  };
  for (const Case &c : cases) {
    JsonWriter json;
    json.value(c.in);
    EXPECT_EQ(json.text(), c.out);
    EXPECT_EQ(std::strtod(json.text().c_str(), nullptr), c.in) << c.out;
  }
}

TEST(JsonName, SpellsEveryNameInLowerCaseWordsJoinedByOneUnderscore) {
  struct Case {
    const char *in;
    const char *out;
  } cases[] = {
      {"numDirectionalRuns", "num_directional_runs"},
      {"numIncreasesDecreases", "num_increases_decreases"},
      {"avgCollision", "avg_collision"},
      {"periodicity(16)", "periodicity_16"},
      {"covariance(1)", "covariance_1"},
      {"more lenient", "more_lenient"},
      {"token not used", "token_not_used"},
      {"configure-file", "configure_file"},
      {"not_checked", "not_checked"},
      {"lz78y", "lz78y"},
      {"excursion", "excursion"},
      {"", ""},
  };
  for (const Case &c : cases) EXPECT_EQ(json_name(c.in), c.out) << c.in;
}

TEST(JsonWriter, KeysAreEscapedToo) {
  JsonWriter json;
  json.begin_object().field("a\"b", "x").end_object();
  EXPECT_EQ(json.text(), R"({"a\"b": "x"})");
}

}  // namespace
}  // namespace fipsctl
