// SPDX-License-Identifier: Apache-2.0
// sp800-90b iid: the permutation, chi-square and longest-repeated-substring tests
// and the IID estimate.
#include <cstring>
#include <string>

#include "commands.h"
#include "estimate_text.h"
#include "options.h"
#include "reference_json.h"
#include "sp800_90b/iid.h"
#include "tool_output.h"
#include "usage.h"

namespace sp800_90b_tool {

// Reads a sequence, runs the whole IID assessment on it in a single call and then only formats the
// result. The verbosity level picks one of two text layouts, or none when quiet, and does not
// change what is computed or what goes into the JSON. At -v -v and beyond, print_figures and
// print_counts write one figure per line; below that, the command prints the reference wording
// itself and shares only the table of counts. The text thus appears after the tests have finished,
// including the lines that announce them.
void print_file_header(const std::string &path, const SampleFile &f, const std::optional<Block> &block,
                       std::size_t samples, int bits);
// Declared in the named namespace, as is the header printer above. Inside the unnamed one below,
// the declaration would name a separate function local to this source, and the call would not
// link.
void print_sample_warning(std::size_t samples);

namespace {

namespace b = fipsctl::sp800_90b;

// The reference tool's statistic names without parentheses, as its JSON spells them.
std::string json_name(const char *name) {
  // Only the bracket characters are dropped and what they enclose stays, so a name like "x(1)"
  // becomes "x1" and names that differ inside the brackets keep separate keys.
  std::string s;
  for (const char *p = name; *p != '\0'; ++p)
    if (*p != '(' && *p != ')') s += *p;
  return s;
}

// The results at -v -v and beyond: a line per figure, each with the full precision
// it was computed in; the estimate's own figures at -v -v only.
void print_figures(const b::IidResult &r, const b::Samples &s, int verbose, double assessed) {
  out("Raw Mean = %.17g\nMedian = %.17g\nBinary = %s\n", r.mean, r.median, s.binary() ? "true" : "false");
  // The track has no estimates list because figure_block takes the estimate as its own argument
  // and reads only the track's bitstring flag, through prefix. group_lines could not be given such
  // a track.
  if (verbose == 2) {
    out("%s", figure_block({nullptr, false, s.bits}, r.mcv).c_str());
    if (!s.binary()) out("%s", figure_block({nullptr, true, 1}, r.mcv_bitstring).c_str());
  }
  if (!s.binary())
    out("H_bitstring = %.17g\nH_bitstring Per Symbol = %.17g\n", r.h_bitstring, s.bits * r.h_bitstring);
  out("H_original = %.17g\nAssessed min entropy: %.17g\n", r.h_original, assessed);
  // The pairs hold references into r, so the results are not copied and both tests share one
  // format.
  for (const auto &[title, chi] :
       {std::pair<const char *, const b::ChiSquare &>{"independence", r.independence},
        {"goodness of fit", r.goodness_of_fit}})
    out("Chi square %s: T = %.17g\nChi square %s: df = %.0f\nChi square %s: P-value = %.17g\n", title,
        chi.score, title, chi.degrees, title, chi.p_value);
  out("Chi square tests: %s\n", passed(r.independence.pass && r.goodness_of_fit.pass));
  const char *lrs = "Literal Longest Repeated Substring results";
  out("%s: P_col = %.17g\n%s: W = %zu\n%s: Pr(X >= 1) = %.17g\n", lrs, r.lrs.p_col, lrs, r.lrs.length, lrs,
      r.lrs.p_at_least_one);
  out("Length of longest repeated substring test: %s\n", passed(r.lrs.pass));
  // Names and results are matched by index alone, here and in the table and the JSON, so both
  // arrays must keep the same order.
  for (std::size_t k = 0; k < b::kPermutationStatistics; ++k)
    out("Permutation testing: Unpermuted result %s = %.17g\n", b::statistic_names()[k],
        r.permutation.tests[k].original);
  out("\n\n");
}

// The shuffles' counts, a row per statistic, a failed one starred.
void print_counts(const b::IidResult &r) {
  out("                statistic  C[i][0]  C[i][1]  C[i][2]\n"
      "----------------------------------------------------\n");
  for (std::size_t k = 0; k < b::kPermutationStatistics; ++k) {
    const b::PermutationTest &t = r.permutation.tests[k];
    // The star is joined to the name before padding, so it takes part in the 25-character column
    // and a failed row stays aligned with the others.
    const std::string name = std::string(b::statistic_names()[k]) + (t.pass ? "" : "*");
    // The columns C[i][0], C[i][1] and C[i][2] are the greater, equal and less counts, in that
    // order.
    out("%25s%8zu%8zu%8zu\n", name.c_str(), t.greater, t.equal, t.less);
  }
  out("(* denotes failed test)\n\n");
}

}  // namespace

int iid_command(int argc, char **argv) {
  Sequence sequence;
  // A status means the command ends here and is passed on unchanged; without one, the sequence has
  // been filled in and is ready to use.
  if (const std::optional<int> status = read_sequence(argc, argv, kIidUsage, sequence)) return *status;
  const SequenceOptions &o = sequence.options;
  const std::string &path = o.arguments[0];
  const SampleFile &f = sequence.file;
  const int bits = sequence.bits;
  // Quiet becomes -1, below every level tested later, so it overrides any number of -v options.
  const int verbose = o.quiet ? -1 : o.verbose;
  const b::Samples s = b::make_samples(f.raw, bits);
  if (verbose >= 1) {
    print_file_header(path, f, o.block, s.symbols.size(), bits);
    // Each symbol contributes all its bits: 1000000 symbols of 8 bits are 8000000 binary samples.
    if (bits > 1) out("Number of Binary samples: %zu\n", s.symbols.size() * static_cast<std::size_t>(bits));
  }
  // Called at every level, quiet included, since it does not depend on verbose.
  print_sample_warning(s.symbols.size());
  const b::IidResult r = b::iid(s, b::fresh_seed());
  // For binary samples there is no bit string: the estimate is the samples' own.
  const double assessed = bits > 1 ? r.entropy : r.h_original;

  // From 2 upwards the full-precision layout is used, 0 and 1 share the reference wording, and -1
  // matches neither branch.
  if (verbose >= 2) {
    print_figures(r, s, verbose, assessed);
    print_counts(r);
    out("IID permutation tests: %s\n", passed(r.permutation.pass));
  } else if (verbose >= 0) {
    out("Calculating baseline statistics...\n");
    if (verbose >= 1) {
      out("\tRaw Mean: %f\n\tMedian: %f\n\tBinary: %s\n\n", r.mean, r.median, s.binary() ? "true" : "false");
      out("Literal MCV Estimate: mode = %.0f, p-hat = %.17g, p_u = %.17g\n", figure(r.mcv, "mode"),
          figure(r.mcv, "p_hat"), figure(r.mcv, "p_u"));
      if (bits > 1)
        out("Bitstring MCV Estimate: mode = %.0f, p-hat = %.17g, p_u = %.17g\n",
            figure(r.mcv_bitstring, "mode"), figure(r.mcv_bitstring, "p_hat"),
            figure(r.mcv_bitstring, "p_u"));
    }
    out("H_original: %f\n", r.h_original);
    if (bits > 1)
      out("H_bitstring: %f\nmin(H_original, %d X H_bitstring): %f\n", r.h_bitstring, bits, r.entropy);
    if (verbose >= 1) {
      for (const auto &[title, chi] :
           {std::pair<const char *, const b::ChiSquare &>{"independence", r.independence},
            {"goodness of fit", r.goodness_of_fit}})
        out("Chi square %s\n\tscore = %f\n\tdegrees of freedom = %.0f\n\tp-value = %f\n\n", title, chi.score,
            chi.degrees, chi.p_value);
    }
    // The two chi-square tests share one verdict, so a failure of either one fails the line; the
    // JSON combines them in the same way.
    out("** %s chi square tests\n\n", passed(r.independence.pass && r.goodness_of_fit.pass));
    if (verbose >= 1)
      out("Literal Longest Repeated Substring results\n\tP_col: %f\n\tLength of LRS: %zu\n\tPr(X >= 1): %f\n",
          r.lrs.p_col, r.lrs.length, r.lrs.p_at_least_one);
    out("** %s length of longest repeated substring test\n\n", passed(r.lrs.pass));
    if (verbose >= 1) {
      out("Beginning initial tests...\n\nInitial test results\n");
      for (std::size_t k = 0; k < b::kPermutationStatistics; ++k)
        out("%23s: %g\n", b::statistic_names()[k], r.permutation.tests[k].original);
      out("\nBeginning permutation tests... these may take some time\n\n\n");
      print_counts(r);
    }
    out("** %s IID permutation tests\n\n", passed(r.permutation.pass));
  }
  if (!o.json.empty()) {
    Json one;
    one["testCaseDesc"] = "";
    one["binary"] = s.binary();
    one["hAssessed"] = assessed;
    one["hOriginal"] = r.h_original;
    // For one-bit samples the key is left out altogether rather than written as 0.
    if (bits > 1) one["hBitstring"] = r.h_bitstring;
    one["mean"] = r.mean;
    one["median"] = r.median;
    one["passedChiSquareTests"] = r.independence.pass && r.goodness_of_fit.pass;
    one["passedLongestRepeatedSubstringTest"] = r.lrs.pass;
    one["passedIidPermutationTests"] = r.permutation.pass;
    Json::Array iterations;
    // Turns the table on its side: the printed one has a row per statistic, the JSON an object per
    // count. A statistic with 40 greater, 3 equal and 9957 less gives 40 in iteration 0, 3 in
    // iteration 1 and 9957 in iteration 2.
    for (int it = 0; it < 3; ++it) {
      Json counts;
      counts["iteration"] = it;
      for (std::size_t k = 0; k < b::kPermutationStatistics; ++k) {
        const b::PermutationTest &t = r.permutation.tests[k];
        const std::size_t c = it == 0 ? t.greater : it == 1 ? t.equal : t.less;
        counts[json_name(b::statistic_names()[k])] = static_cast<double>(c);
      }
      iterations.emplace_back(std::move(counts));
    }
    one["permutationTestResults"] = std::move(iterations);
    Json doc = document(command_line(argc, argv), "", r.iid, {one});
    // The file's name and digest belong to the document as a whole, so they are added beside the
    // test case and not inside it.
    doc["filename"] = path;
    doc["sha256"] = f.sha256;
    if (!write_json(o.json, doc)) return kError;
  }
  // The status tells whether the results were written, not what they say: a sequence that fails
  // the tests still ends with kDone.
  return output_flushed() ? kDone : kError;
}

}  // namespace sp800_90b_tool
