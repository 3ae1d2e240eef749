// SPDX-License-Identifier: Apache-2.0
// sp800-90b non-iid: the estimators on the samples and their bit string, in the
// reference tool's layout at each verbosity.
#include <algorithm>
#include <string>

#include "commands.h"
#include "estimate_text.h"
#include "options.h"
#include "reference_json.h"
#include "sp800_90b/non_iid.h"
#include "tool_output.h"
#include "usage.h"

namespace sp800_90b_tool {
namespace {

namespace b = fipsctl::sp800_90b;

// Reads a sequence, runs the estimators on the samples, on their bit string or on both, and takes
// the smallest entropy per sample as the assessed figure. The same results then feed a text report
// whose layout depends on the verbosity and, with -o, a JSON document. Both reports work from
// pointers to the two Estimates held in non_iid_command, so they show the same run and those
// objects must outlive the reporting.
constexpr std::size_t kTruncatedBits = 1000000;       // -t keeps this much of the bit string
constexpr std::size_t kRecommendedSamples = 1000000;  // fewer draw the reference tool's warning

}  // namespace

void print_file_header(const std::string &path, const SampleFile &f, const std::optional<Block> &block,
                       std::size_t samples, int bits) {
  out("Opening file: '%s' (SHA-256 hash %s)", path.c_str(), f.sha256.c_str());
  if (block) out(", reading block %zu of size %zu", block->index, block->samples);
  out("\nLoaded %zu samples of %d distinct %d-bit-wide symbols\n", samples, distinct_values(f.raw, bits),
      bits);
}

void print_sample_warning(std::size_t samples) {
  if (samples < kRecommendedSamples)
    out("\n*** Warning: data contains less than %zu samples ***\n\n", kRecommendedSamples);
}

int non_iid_command(int argc, char **argv) {
  Sequence sequence;
  if (const std::optional<int> status = read_sequence(argc, argv, kNonIidUsage, sequence)) return *status;
  const SequenceOptions &o = sequence.options;
  const std::string &path = o.arguments[0];
  const SampleFile &f = sequence.file;
  const int bits = sequence.bits;
  // -1 matches none of the report branches below, so -q wins over any number of -v. The warning
  // about too few samples is still printed.
  const int verbose = o.quiet ? -1 : o.verbose;
  const b::Samples samples = b::make_samples(f.raw, bits);
  const bool with_original = !o.conditioned;
  // One-bit samples already are a bit string, so without -c they are assessed once, as the
  // original track.
  const bool with_bitstring = o.conditioned || bits > 1;
  b::Samples bits_seq;
  if (with_bitstring) {
    bits_seq = bits > 1 ? b::bit_string(samples) : samples;
    // -t shortens the bit string alone; the original track still uses all the samples.
    if (o.truncated && bits_seq.symbols.size() > kTruncatedBits) bits_seq.symbols.resize(kTruncatedBits);
  }
  if (verbose >= 1) {
    print_file_header(path, f, o.block, samples.symbols.size(), bits);
    if (with_bitstring) out("Number of Binary Symbols: %zu\n", bits_seq.symbols.size());
  }
  print_sample_warning(samples.symbols.size());

  Estimates original;
  Estimates bitstring;
  if (with_original) original = b::estimates_of(samples);
  if (with_bitstring) bitstring = b::estimates_of(bits_seq);
  // A track that did not run gets 0 as a filler. The choice of `assessed` below looks only at
  // tracks that ran, so the filler cannot pull the minimum down to 0.
  const double h_original = with_original ? b::least(original, bits) : 0;
  const double h_bitstring = with_bitstring ? b::least(bitstring, 1) : 0;
  // The bit string's figure is per bit, so it is scaled to a whole sample before the comparison.
  // With 8 bits, h_original 6.0 and h_bitstring 0.7, per_symbol is 5.6 and that becomes the
  // assessed value.
  const double per_symbol = bits * h_bitstring;
  const double assessed = !with_original   ? per_symbol
                          : with_bitstring ? std::min(h_original, per_symbol)
                                           : h_original;

  std::vector<Track> tracks;
  // The bit string goes in first, which sets the order of the tracks in the report.
  if (with_bitstring) tracks.push_back({&bitstring, true, 1});
  if (with_original) tracks.push_back({&original, false, bits});
  if (verbose == 0 || verbose == 1) {
    // At verbosity 0 the headings appear alone; one -v adds the estimators' lines under them.
    const bool lines = verbose == 1;
    out("\nRunning non-IID tests...\n\nRunning Most Common Value Estimate...\n");
    if (lines) out("%s", group_lines(tracks, {"mcv"}).c_str());
    out("\nRunning Entropic Statistic Estimates (bit strings only)...\n");
    if (lines) out("%s", group_lines(tracks, {"collision", "markov", "compression"}).c_str());
    out("\nRunning Tuple Estimates...\n");
    if (lines) out("%s", group_lines(tracks, {"t_tuple", "lrs"}).c_str());
    out("\nRunning Predictor Estimates...\n");
    if (lines) out("%s", group_lines(tracks, {"multi_mcw", "lag", "multi_mmc", "lz78y"}).c_str());
    out("\n");
    if (o.conditioned) {
      // With -c this layout shows the figure per bit, not multiplied by `bits`; the JSON's
      // hAssessed holds the scaled one.
      out("h': %f\n", h_bitstring);
    } else {
      out("H_original: %f\n", h_original);
      if (with_bitstring) {
        out("H_bitstring: %f\n", h_bitstring);
        out("min(H_original, %d X H_bitstring): %f\n", bits, assessed);
      }
    }
  } else if (verbose >= 2) {
    if (verbose == 2) out("%s", figure_lines(tracks).c_str());
    if (with_bitstring) out("H_bitstring = %.17g\nH_bitstring Per Symbol = %.17g\n", h_bitstring, per_symbol);
    if (with_original) out("H_original = %.17g\n", h_original);
    out("Assessed min entropy: %.17g\n", assessed);
  }
  if (!o.json.empty()) {
    // A null pointer marks a track that was not run.
    Json::Array cases =
        estimator_cases(with_original ? &original : nullptr, with_bitstring ? &bitstring : nullptr);
    Json overall;
    overall["testCaseDesc"] = "Overall";
    overall["dataWordSize"] = static_cast<double>(bits);
    overall["hAssessed"] = assessed;
    if (with_bitstring) overall["hBitstring"] = h_bitstring;
    if (with_original) overall["hOriginal"] = h_original;
    cases.emplace_back(std::move(overall));
    Json doc = document(command_line(argc, argv), "", false, std::move(cases));
    doc["filename"] = path;
    doc["sha256"] = f.sha256;
    if (!write_json(o.json, doc)) return kError;
  }
  // Standard output is buffered, so a failed write may come to light only at this flush.
  return output_flushed() ? kDone : kError;
}

}  // namespace sp800_90b_tool
