// SPDX-License-Identifier: Apache-2.0
#include "reference_json.h"

#include <fcntl.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "tool_output.h"
#include "util/io.h"

namespace sp800_90b_tool {
namespace {

// Builds the JSON result document and writes it to a file. document() makes the shared frame, each
// command adds its own members, and write_json renders the whole tree to a string before it opens
// the target. Json::write recurses through the variant, with `depth` setting the indent. Objects
// are std::map, so keys come out sorted whatever order they were added in.
constexpr int kIndent = 3;

std::string quoted(const std::string &s) {
  std::string out = "\"";
  for (const char c : s) {
    // Where char is signed, bytes from 0x80 up are negative and would count as control characters
    // below; the cast lets UTF-8 text through unchanged.
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", u);
      out += esc;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string number(double d) {
  // JSON has no notation for infinity or NaN.
  if (!std::isfinite(d)) return "null";
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", d);
  std::string s = text;
  // 8 prints as "8" and becomes "8.0", while "1e+20" already reads as a floating-point number and
  // stays as it is.
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

}  // namespace

void Json::write(std::string &out, int depth) const {
  // Members sit one level deeper than the closing bracket: 3 spaces and 0 at depth 0, 6 and 3 at
  // depth 1.
  const std::string pad(static_cast<std::size_t>(kIndent * (depth + 1)), ' ');
  const std::string end_pad(static_cast<std::size_t>(kIndent * depth), ' ');
  if (const auto *b = std::get_if<bool>(&v_)) {
    out += *b ? "true" : "false";
  } else if (const auto *i = std::get_if<long long>(&v_)) {
    out += std::to_string(*i);
  } else if (const auto *d = std::get_if<double>(&v_)) {
    out += number(*d);
  } else if (const auto *s = std::get_if<std::string>(&v_)) {
    out += quoted(*s);
  } else if (const auto *a = std::get_if<Array>(&v_)) {
    if (a->empty()) {
      out += "[]";
      return;
    }
    out += "[\n";
    for (std::size_t k = 0; k < a->size(); ++k) {
      out += pad;
      (*a)[k].write(out, depth + 1);
      out += k + 1 < a->size() ? ",\n" : "\n";
    }
    out += end_pad + "]";
  } else {
    const auto &o = std::get<Object>(v_);
    if (o.empty()) {
      out += "{}";
      return;
    }
    out += "{\n";
    std::size_t k = 0;
    for (const auto &[key, value] : o) {
      out += pad + quoted(key) + " : ";
      value.write(out, depth + 1);
      out += ++k < o.size() ? ",\n" : "\n";
    }
    out += end_pad + "}";
  }
}

std::string Json::text() const {
  std::string out;
  write(out, 0);
  return out + "\n";
}

Json document(const std::string &command_line, const std::string &type, bool iid, Json::Array test_cases) {
  Json doc;
  doc["IID"] = iid;
  doc["commandline"] = command_line;
  // The stamp takes 14 digits and a terminator; it stays empty if the local time cannot be had.
  char stamp[16] = "";
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) != nullptr) std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &local);
  doc["dateTimeStamp"] = std::string(stamp);
  // A default that a caller may overwrite by key, as the restart command does with -1.
  doc["errorLevel"] = 0;
  doc["testCases"] = std::move(test_cases);
  doc["toolVersion"] = kToolVersion;
  doc["type"] = type;
  return doc;
}

bool write_json(const std::string &path, const Json &doc) {
  const std::string text = doc.text();
  fips::UniqueFd fd = fips::open_file(
      path.c_str(),
      {.flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, .mode = 0644, .options = fips::kRegularOnly});
  if (!fd) return fail("cannot write " + path + ": " + std::strerror(errno));
  // Some write errors surface only at close, so its result counts too. release() gives up
  // ownership first, so the destructor does not close the descriptor a second time; if write_all
  // fails, the destructor still closes it.
  if (!fips::write_all(fd.get(), text.data(), text.size()) || ::close(fd.release()) != 0)
    return fail("cannot write " + path + ": " + std::strerror(errno));
  return true;
}

}  // namespace sp800_90b_tool
