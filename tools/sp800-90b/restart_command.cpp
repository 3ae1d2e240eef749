// SPDX-License-Identifier: Apache-2.0
// sp800-90b restart: the sanity check and the validation test on a restart data
// set of 1,000 rows of 1,000 samples.
#include <getopt.h>

#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "estimate_text.h"
#include "options.h"
#include "reference_json.h"
#include "sp800_90b/estimators.h"
#include "sp800_90b/iid.h"
#include "sp800_90b/restart.h"
#include "tool_output.h"
#include "usage.h"

namespace sp800_90b_tool {

namespace {

namespace b = fipsctl::sp800_90b;

// The validation's closing lines, as both layouts end.
void print_validation(const b::RestartResult &r) {
  out("H_r: %f\nH_c: %f\nH_I: %f\n\n", r.h_rows, r.h_columns, r.h_initial);
  // The final entropy is shown only on a pass. By the rule in the failure line, an H_I of 6.0 with
  // an H_r of 2.9 fails, since 2.9 is below 3.0.
  if (r.validation_pass)
    out("Validation Test Passed...\n\nmin(H_r, H_c, H_I): %f\n\n", r.entropy);
  else
    out("*** min(H_r, H_c) < H_I/2, Validation Testing Failed ***\n");
}

// The run's JSON document, with what both kinds of run add, into `json`.
bool write_document(const std::string &json, Json doc, const std::string &path, const SampleFile &f,
                    const b::RestartResult &r) {
  // `doc` came by value, so these members go into this function's own copy.
  doc["filename"] = path;
  doc["sha256"] = f.sha256;
  // Replaces the 0 that document() put there, so a reader of the JSON can tell a failed test from
  // a passed one.
  if (!r.sanity_pass || !r.validation_pass) doc["errorLevel"] = -1;
  return write_json(json, doc);
}

// The exit status: done only when both tests passed and every line got out.
int status_of(const b::RestartResult &r) {
  if (!output_flushed()) return kError;
  // A failed test exits with the same status as bad usage or an unreadable file; the printed text
  // and the JSON's errorLevel tell them apart.
  return r.sanity_pass && r.validation_pass ? kDone : kError;
}

// The restart tests of IID data: the sanity check, the IID tests on the rows,
// and the most common value over the rows and over the columns.
int iid_restart(const std::string &path, const SampleFile &f, const b::Samples &s, long double h_initial,
                bool quiet, const std::string &json, const std::string &command) {
  b::RestartResult r = b::sanity_check(s, static_cast<double>(h_initial));
  // Filled only when the sanity check passes, so each use of `tests` below must stay under
  // r.sanity_pass.
  std::optional<b::IidResult> tests;
  if (r.sanity_pass) {
    tests = b::iid(s, b::fresh_seed());
    r.h_rows = b::most_common_value(s).entropy;
    // Laying the columns out as rows lets the same estimator serve both directions, at the same
    // sample width.
    r.h_columns = b::most_common_value({b::columns_of(s.symbols), s.bits}).entropy;
    // The validation compares the row and column entropies with H_I, so both must be stored in `r`
    // before this call.
    b::validate(r);
  }
  if (!quiet) {
    out("H_I: %f\nALPHA: %.17g, X_cutoff: %zu\nX_max: %zu\n", r.h_initial, r.alpha, r.x_cutoff, r.x_max);
    if (!r.sanity_pass) {
      out("\n*** Restart Sanity Check Failed ***\n");
    } else {
      out("Calculating baseline statistics...\n\nRunning IID tests...\n\nRunning Most Common Value "
          "Estimate...\n");
      // Independence and goodness of fit share one verdict: either failing makes the line say
      // Failed.
      out("** %s chi square tests\n\n", passed(tests->independence.pass && tests->goodness_of_fit.pass));
      out("** %s length of longest repeated substring test\n\n", passed(tests->lrs.pass));
      out("** %s IID permutation tests\n\n\n", passed(tests->permutation.pass));
      print_validation(r);
    }
  }
  if (!json.empty()) {
    Json one;
    one["testCaseDesc"] = "Overall";
    one["h_i"] = r.h_initial;
    // After a failed sanity check the entropies and the IID tests were not computed, so their keys
    // are left out rather than written as zeros.
    if (r.sanity_pass) {
      one["h_r"] = r.h_rows;
      one["h_c"] = r.h_columns;
      one["passedChiSquareTests"] = tests->independence.pass && tests->goodness_of_fit.pass;
      one["passedLongestRepeatedSubstringTest"] = tests->lrs.pass;
      one["passedIidPermutationTests"] = tests->permutation.pass;
    }
    if (!write_document(json, document(command, "Restart", true, {one}), path, f, r)) return kError;
  }
  return status_of(r);
}

}  // namespace

int restart_command(int argc, char **argv) {
  // getopt's state is global, so scanning restarts at argv[1], just after the subcommand's name.
  optind = 1;
  opterr = 0;
  bool quiet = false;
  int verbose = 0;
  bool iid_data = false;  // -i: the IID tests on the rows, and the most common value alone
  std::string json;
  int c = 0;
  while ((c = getopt(argc, argv, "invqo:")) != -1) {
    switch (c) {
      case 'i':
        iid_data = true;
        break;
      case 'n':
        iid_data = false;
        // -n is the default; it matters only after an earlier -i, as the last of the two wins.
        break;
      case 'v':
        ++verbose;
        break;
      case 'q':
        quiet = true;
        break;
      case 'o':
        json = optarg;
        break;
      default:
        fail(std::string("unknown option or missing argument: -") + static_cast<char>(optopt));
        return usage_error(kRestartUsage);
    }
  }
  // Two arguments are the file and H_I; three put bits_per_symbol between them. H_I is thus the
  // last argument in both forms, which is why args.back() is parsed below.
  const std::vector<std::string> args(argv + optind, argv + argc);
  if (args.size() != 2 && args.size() != 3) return usage_error(kRestartUsage);
  int bits = 0;
  long double h_initial = 0;
  // The width is parsed only when three arguments were given; otherwise `bits` stays 0 and is
  // inferred from the file. H_I may be 8 but not 0, 8 being the most entropy a one-byte sample can
  // hold.
  if ((args.size() == 3 && !parse_bits(args[1], bits)) || !parse_number(args.back(), h_initial) ||
      !(h_initial > 0) || h_initial > 8) {
    fail("bits_per_symbol must be 1 to 8 and H_I a number above 0, at most 8");
    return usage_error(kRestartUsage);
  }
  const std::string &path = args[0];
  SampleFile f;
  constexpr std::size_t kCells = b::kRestartRows * b::kRestartColumns;
  if (!read_samples(path, std::nullopt, f)) return kError;
  // The data set must fill the matrix exactly: one sample too many is refused like one too few,
  // since rows and columns are told apart by position alone.
  if (f.raw.size() != kCells) {
    fail("'" + path + "' holds " + std::to_string(f.raw.size()) + " samples, not 1000 rows of 1000");
    return kError;
  }
  if (bits == 0) bits = b::inferred_bits(f.raw);
  const b::Samples s = b::make_samples(f.raw, bits);
  // The IID path has its own report, which -v does not change.
  if (iid_data) return iid_restart(path, f, s, h_initial, quiet, json, command_line(argc, argv));
  // The result carries the estimates for the rows and for the columns, and both the text and the
  // JSON below read them from here.
  const b::RestartResult r = b::restart_tests(s, static_cast<double>(h_initial));
  if (!quiet) {
    if (verbose >= 1)
      out("Opening file: '%s' (SHA-256 hash %s)\nLoaded %zu samples made up of %d distinct %d-bit-wide "
          "symbols.\n",
          path.c_str(), f.sha256.c_str(), s.symbols.size(), distinct_values(f.raw, bits), bits);
    out("H_I: %f\nALPHA: %.17g, X_cutoff: %zu\nX_max: %zu\n", r.h_initial, r.alpha, r.x_cutoff, r.x_max);
    if (!r.sanity_pass) {
      out("\n*** Restart Sanity Check Failed ***\n");
    } else {
      // The tracks point into `r` rather than copy from it; the suffix tells the two lines of each
      // estimator apart.
      const std::vector<Track> tracks = {{&r.rows, false, bits, " (Rows)"},
                                         {&r.columns, false, bits, " (Cols)"}};
      // Prints nothing without -v, so the default report is the headings and the closing
      // validation lines.
      auto lines = [&](const std::vector<const char *> &names) {
        if (verbose >= 1) out("%s", group_lines(tracks, names, true, figures_at(verbose)).c_str());
      };
      if (verbose >= 1) out("\nRestart Sanity Check Passed...\n");
      // Beyond -v the reference tool no longer says it; its figures say more.
      if (verbose <= 1) out("Calculating baseline statistics...\n");
      out("\nRunning non-IID tests...\n\nRunning Most Common Value Estimate...\n");
      lines({"mcv"});
      // These estimators take bit strings only, so for wider samples even their heading is left
      // out.
      if (bits == 1) {
        out("\nRunning Entropic Statistic Estimates (bit strings only)...\n");
        lines({"collision", "markov", "compression"});
      }
      out("\nRunning Tuple Estimates...\n");
      lines({"t_tuple", "lrs"});
      out("\nRunning Predictor Estimates...\n");
      lines({"multi_mcw", "lag", "multi_mmc", "lz78y"});
      out("\n");
      print_validation(r);
    }
  }
  if (!json.empty()) {
    Json::Array cases;
    // When the sanity check fails there are no estimates to list, and the document holds the
    // Overall case alone.
    if (r.sanity_pass) {
      // Maps the estimators' short names to the descriptions used in the JSON, and fixes the order
      // of the cases.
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
        // A case needs the estimator in both directions; one that is absent from either is
        // skipped.
        if (row == nullptr || column == nullptr) continue;
        Json one;
        one["testCaseDesc"] = desc;
        one["dataWordSize"] = static_cast<double>(bits);
        // An estimator that is present but does not apply still gets its case, only without the
        // entropy.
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
    if (!write_document(json, document(command_line(argc, argv), "Restart", false, std::move(cases)), path, f,
                        r))
      return kError;
  }
  return status_of(r);
}

}  // namespace sp800_90b_tool
