/* SPDX-License-Identifier: Apache-2.0 */
// The JSON document the reference tool writes with -o: keys sorted, three spaces
// of indent, numbers in 17 significant digits (".0" after a whole one), so a
// script that reads the reference tool's files reads ours.
#pragma once

#include <map>
#include <string>
#include <variant>
#include <vector>

namespace sp800_90b_tool {

class Json {
 public:
  using Object = std::map<std::string, Json>;
  using Array = std::vector<Json>;

  Json() : v_(Object{}) {}
  Json(bool b) : v_(b) {}                         // NOLINT(google-explicit-constructor)
  Json(int i) : v_(static_cast<long long>(i)) {}  // NOLINT(google-explicit-constructor)
  Json(double d) : v_(d) {}                       // NOLINT(google-explicit-constructor)
  Json(const char *s) : v_(std::string(s)) {}     // NOLINT(google-explicit-constructor)
  Json(std::string s) : v_(std::move(s)) {}       // NOLINT(google-explicit-constructor)
  Json(Array a) : v_(std::move(a)) {}             // NOLINT(google-explicit-constructor)

  // The member `key` of an object, made if missing.
  Json &operator[](const std::string &key) { return std::get<Object>(v_)[key]; }

  std::string text() const;

 private:
  void write(std::string &out, int depth) const;
  std::variant<bool, long long, double, std::string, Array, Object> v_;
};

// The frame every program's document shares; `test_cases` goes in "testCases".
Json document(const std::string &command_line, const std::string &type, bool iid, Json::Array test_cases);

// Writes `doc` to `path`; false, with a line on standard error, when it cannot.
bool write_json(const std::string &path, const Json &doc);

}  // namespace sp800_90b_tool
