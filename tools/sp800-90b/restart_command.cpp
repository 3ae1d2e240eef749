// SPDX-License-Identifier: Apache-2.0
// sp800-90b restart: the sanity check and the validation test on a restart data
// set of 1,000 rows of 1,000 samples.
#include <getopt.h>

#include <algorithm>
#include <string>
#include <vector>

#include "commands.h"
#include "estimate_text.h"
#include "options.h"
#include "reference_json.h"
#include "sp800_90b/restart.h"
#include "tool_output.h"
#include "usage.h"

namespace sp800_90b_tool {

int restart_command(int argc, char **argv) {
  namespace b = fipsctl::sp800_90b;
  optind = 1;
  opterr = 0;
  bool quiet = false;
  std::string json;
  int c = 0;
  while ((c = getopt(argc, argv, "nvqo:")) != -1) {
    switch (c) {
      case 'n':
      case 'v':
        break;  // the non-IID track is the only one, and -v adds nothing to it here
      case 'q':
        quiet = true;
        break;
      case 'o':
        json = optarg;
        break;
      default:
        fail(std::string("unknown option or missing argument: -") + static_cast<char>(optopt) +
             (optopt == 'i' ? " (the IID restart test is not offered: assess as non-IID)" : ""));
        return usage_error(kRestartUsage);
    }
  }
  const std::vector<std::string> args(argv + optind, argv + argc);
  if (args.size() != 2 && args.size() != 3) return usage_error(kRestartUsage);
  int bits = 0;
  long double h_initial = 0;
  if ((args.size() == 3 && !parse_bits(args[1], bits)) || !parse_number(args.back(), h_initial) ||
      !(h_initial > 0) || h_initial > 8) {
    fail("bits_per_symbol must be 1 to 8 and H_I a number above 0, at most 8");
    return usage_error(kRestartUsage);
  }
  const std::string &path = args[0];
  SampleFile f;
  constexpr std::size_t kCells = b::kRestartRows * b::kRestartColumns;
  if (!read_samples(path, std::nullopt, f)) return kError;
  if (f.raw.size() != kCells) {
    fail("'" + path + "' holds " + std::to_string(f.raw.size()) + " samples, not 1000 rows of 1000");
    return kError;
  }
  if (bits == 0) bits = b::inferred_bits(f.raw);
  const b::Samples s = b::make_samples(f.raw, bits);
  const b::RestartResult r = b::restart_tests(s, static_cast<double>(h_initial));
  if (!quiet) {
    out("H_I: %f\nALPHA: %.17g, X_cutoff: %zu\nX_max: %zu\n", r.h_initial, r.alpha, r.x_cutoff, r.x_max);
    if (!r.sanity_pass) {
      out("\n*** Restart Sanity Check Failed ***\n");
    } else {
      out("Calculating baseline statistics...\n\nRunning non-IID tests...\n\nRunning Most Common Value "
          "Estimate...\n");
      if (bits == 1) out("\nRunning Entropic Statistic Estimates (bit strings only)...\n");
      out("\nRunning Tuple Estimates...\n\nRunning Predictor Estimates...\n\n");
      out("H_r: %f\nH_c: %f\nH_I: %f\n\n", r.h_rows, r.h_columns, r.h_initial);
      if (r.validation_pass)
        out("Validation Test Passed...\n\nmin(H_r, H_c, H_I): %f\n\n", r.entropy);
      else
        out("*** min(H_r, H_c) < H_I/2, Validation Testing Failed ***\n");
    }
  }
  if (!json.empty()) {
    Json::Array cases;
    if (r.sanity_pass) {
      static const std::pair<const char *, const char *> kCases[] = {
          {"mcv", "Most Common Value"},
          {"collision", "Collision Test (for bit strings only)"},
          {"markov", "Markov Test (for bit strings only)"},
          {"compression", "Compression Test (for bit strings only)"},
          {"t_tuple", "T-Tuple Test"},
          {"lrs", "LRS Test"},
          {"multi_mcw", "Multi Most Common in Window Test"},
          {"lag", "Lag Prediction Test"},
          {"multi_mmc", "Multi Markov Model with Counting Test (MultiMMC)"},
          {"lz78y", "LZ78Y Test"}};
      for (const auto &[name, desc] : kCases) {
        const b::Estimate *row = find(r.rows, name);
        const b::Estimate *column = find(r.columns, name);
        if (row == nullptr || column == nullptr) continue;
        Json one;
        one["testCaseDesc"] = desc;
        one["dataWordSize"] = static_cast<double>(bits);
        if (row->applies) one["h_r"] = row->entropy;
        if (column->applies) one["h_c"] = column->entropy;
        cases.emplace_back(std::move(one));
      }
    }
    Json overall;
    overall["testCaseDesc"] = "Overall";
    overall["h_i"] = r.h_initial;
    if (r.sanity_pass) {
      overall["h_r"] = r.h_rows;
      overall["h_c"] = r.h_columns;
    }
    cases.emplace_back(std::move(overall));
    Json doc = document(command_line(argc, argv), "Restart", false, std::move(cases));
    doc["filename"] = path;
    doc["sha256"] = f.sha256;
    if (!r.sanity_pass || !r.validation_pass) doc["errorLevel"] = -1;
    if (!write_json(json, doc)) return kError;
  }
  if (!output_flushed()) return kError;
  return r.sanity_pass && r.validation_pass ? kDone : kError;
}

}  // namespace sp800_90b_tool
