// SPDX-License-Identifier: Apache-2.0
#include "tests/sp800_90b/sp800_90b_reference.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace fipsctl::sp800_90b::testing {
namespace {

// Maps the tool's full title for an estimator to the short name that the tests compare with an
// estimate's name. The match is exact and an unlisted title throws, so a new or reworded title
// stops the test instead of dropping out of the comparison.
std::string our_name(const std::string &reference) {
  static const std::map<std::string, std::string> kNames = {
      {"Most Common Value Estimate", "mcv"},
      {"Collision Test Estimate", "collision"},
      {"Markov Test Estimate", "markov"},
      {"Compression Test Estimate", "compression"},
      {"T-Tuple Test Estimate", "t_tuple"},
      {"LRS Test Estimate", "lrs"},
      {"Multi Most Common in Window (MultiMCW) Prediction Test Estimate", "multi_mcw"},
      {"Lag Prediction Test Estimate", "lag"},
      {"Multi Markov Model with Counting (MultiMMC) Prediction Test Estimate", "multi_mmc"},
      {"LZ78Y Prediction Test Estimate", "lz78y"}};
  auto it = kNames.find(reference);
  if (it == kNames.end()) throw std::runtime_error("unknown estimator in the reference output: " + reference);
  return it->second;
}

std::string trim(const std::string &s) {
  const auto begin = s.find_first_not_of(" \t");
  const auto end = s.find_last_not_of(" \t\r");
  return begin == std::string::npos ? "" : s.substr(begin, end - begin + 1);
}

}  // namespace

std::string reference_dir() { return FIPSCTL_ENTROPY_REFERENCE_DIR; }

Symbols reference_samples(const std::string &name, std::size_t limit) {
  std::ifstream in(reference_dir() + "/" + name + ".bin", std::ios::binary);
  if (!in) throw std::runtime_error("cannot read the sample file " + name + ".bin");
  // Stream buffer iterators deliver every byte, whitespace included, so each byte of the file
  // becomes one sample. The extra parentheses keep this from being parsed as a function
  // declaration.
  Symbols all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (limit != 0 && all.size() > limit) all.resize(limit);
  return all;
}

ReferenceOutput read_reference_output(const std::string &file_name) {
  std::ifstream in(reference_dir() + "/" + file_name);
  if (!in) throw std::runtime_error("cannot read the reference output " + file_name);
  ReferenceOutput out;
  // The name is matched lazily so that a trailing qualifier goes to group 3, while other
  // parentheses, as in (MultiMCW), stay in the name. Group 4 is the printed figure.
  static const std::regex kEstimate(R"(^\t(.+?)( \((bit string|Rows|Cols)\))? = ([0-9.]+) / \d+ bit\(s\)$)");
  static const std::regex kSha(R"(SHA-256 hash ([0-9a-f]{64}))");
  static const std::regex kFigure(R"(^([A-Za-z_(), 0-9>=]+): ([0-9.e+-]+)$)");
  static const std::regex kCounts(R"(^\s*([a-zA-Z]+(\(\d+\))?)(\*?)\s+(\d+)\s+(\d+)\s+(\d+)$)");
  bool in_initial = false;
  std::string line;
  std::smatch m;
  while (std::getline(in, line)) {
    if (line.find("of Permutation test rounds") != std::string::npos) continue;
    if (std::regex_search(line, m, kSha)) out.sha256 = m[1];
    if (line == "Initial test results") {
      in_initial = true;
      continue;
    }
    // A blank line ends the block of initial results; it then matches none of the patterns below
    // and is dropped.
    if (in_initial && trim(line).empty()) in_initial = false;
    if (std::regex_match(line, m, kEstimate)) {
      std::string key = our_name(m[1]);
      // An estimate without a qualifier keeps the bare name as its key, which the non-IID test
      // looks up among the results on the original samples.
      if (m[3].matched) key += m[3] == "bit string" ? "/bitstring" : m[3] == "Rows" ? "/rows" : "/cols";
      out.estimates[key] = m[4];
    } else if (in_initial) {
      // Without a colon, find returns npos and colon + 1 wraps to 0, so the whole line serves as
      // both key and value.
      const auto colon = line.find(':');
      out.initial[trim(line.substr(0, colon))] = trim(line.substr(colon + 1));
    } else if (std::regex_match(line, m, kCounts)) {
      out.permutation[m[1]] = {std::stol(m[4]), std::stol(m[5]), std::stol(m[6]), m[3] == "*"};
    } else if (line.rfind("** ", 0) == 0 || line.find("Passed...") != std::string::npos ||
               line.find("Failed...") != std::string::npos) {
      out.verdicts.push_back(trim(line));
    } else if (const std::string bare = trim(line); std::regex_match(bare, m, kFigure)) {
      // The matches point into bare, which lives until the end of the if statement. When a label
      // is printed twice, the later value replaces the earlier.
      out.figures[m[1]] = m[2];
    }
  }
  return out;
}

// GoogleTest allows only letters, digits and underscores in these names, so data.pi becomes
// data_pi.
std::string file_test_name(const ::testing::TestParamInfo<const char *> &file) {
  std::string name = file.param;
  std::replace(name.begin(), name.end(), '.', '_');
  return name;
}

std::string six(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", value);
  return text;
}

}  // namespace fipsctl::sp800_90b::testing
