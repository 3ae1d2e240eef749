/* SPDX-License-Identifier: Apache-2.0 */
// One JSON object for scripts, written in one pass: keys and values in order, the
// separators and the string escaping done here so that no command writes its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fipsctl {

class JsonWriter {
 public:
  JsonWriter &begin_object();
  JsonWriter &end_object();
  JsonWriter &begin_array();
  JsonWriter &end_array();
  // The key of the next member of the open object.
  JsonWriter &key(std::string_view name);

  JsonWriter &value(std::string_view text);
  JsonWriter &value(const char *text) { return value(std::string_view(text)); }
  JsonWriter &value(const std::string &text) { return value(std::string_view(text)); }
  JsonWriter &value(bool on);
  JsonWriter &value(std::int64_t number);
  JsonWriter &value(std::uint64_t number);
  JsonWriter &value(int number) { return value(static_cast<std::int64_t>(number)); }
  // Finite numbers in the shortest form that reads back exactly; NaN and
  // infinities, which JSON cannot carry, as null.
  JsonWriter &value(double number);
  JsonWriter &null();

  template <typename T>
  JsonWriter &field(std::string_view name, const T &v) {
    return key(name).value(v);
  }

  // The text so far; a complete document once every object and array is closed.
  const std::string &text() const { return text_; }
  // Hands over the text so far and goes on after it, so that a long document is
  // written out as it is made rather than held whole.
  std::string take() { return std::exchange(text_, std::string()); }

 private:
  void separate();
  std::string text_;
  std::vector<bool> first_;  // per open object or array: no member yet
  bool after_key_ = false;
};

// `text` as a JSON string with its quotes. Control characters, quotes and
// backslashes are escaped; bytes that are not UTF-8 become U+FFFD, so the result
// is always valid JSON whatever a file name holds.
std::string json_string(std::string_view text);

// A name as the JSON's keys and enum values spell it: lower case words joined by
// one underscore, so "numDirectionalRuns" is "num_directional_runs", "more lenient"
// "more_lenient" and "periodicity(16)" "periodicity_16".
std::string json_name(std::string_view name);

// The shortest decimal that reads back as exactly `value` ("2.2222222222222223"), as
// JSON and every record of the tool write a figure; -0 is "0".
std::string exact_number(double value);

}  // namespace fipsctl
