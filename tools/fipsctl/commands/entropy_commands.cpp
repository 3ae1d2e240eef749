// SPDX-License-Identifier: Apache-2.0
// Entropy commands: reading the token's raw output and judging raw samples with
// the library's repetition count test and the fuller assessment. Files are read
// in blocks, so their length costs time, never memory.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "assessment/evidence.h"
#include "assessment/health_report.h"
#include "assessment/sp800_90b_tracks.h"
#include "fips/fips.h"
#include "frame/tool.h"
#include "input/sample_file.h"
#include "sim/in_unit.h"
#include "util/hex.h"
#include "util/io.h"

namespace fipsctl {
namespace {

// Upper bound of read-entropy's count. At 16,777,216 it fits the int the library call takes, and
// it bounds the buffer, since read_entropy holds the whole read in memory at once.
constexpr int kMaxReadSamples = 1 << 24;
// A read of 40 bytes prints as one line of 32 bytes and one of 8.
constexpr std::size_t kHexBytesPerLine = 32;
// fips_entropy_repetition_count_test fails a run of this many equal bytes.
constexpr std::size_t kLibraryCutoff = 10;

using Bytes = std::vector<unsigned char>;

// A claim is a number of bits per 8-bit sample: more than 0, at most 8.
const Check kClaim(
    [](const std::string &text) {
      // strtod signals a value out of range through errno and does not clear it on success, so an
      // old error has to be wiped first or a good claim would be refused.
      char *end = nullptr;
      errno = 0;
      const double bits = std::strtod(text.c_str(), &end);
      // An empty return accepts the text. The end pointer must stand on the terminating null, so
      // "3x" is refused although strtod reads 3 from it; "0", "8.5", "nan" and "inf" are refused
      // by the value tests.
      if (!text.empty() && *end == '\0' && errno == 0 && std::isfinite(bits) && bits > 0 &&
          bits <= kSampleBits)
        return std::string();
      return text + " is not a number of bits more than 0 and at most " + std::to_string(kSampleBits);
    },
    "BITS");

// Writes the samples to a file of the unit, for its owner only; false with the
// reason on standard error.
bool write_samples(const std::string &file, const Bytes &samples) {
  fips::UniqueFd fd = create_sample_file(file);
  if (!fd) return false;
  // A write error may surface only at close, so close counts as part of the write. It takes the
  // descriptor out of fd first, which keeps fd from closing it a second time; when write_all
  // fails, close is skipped, errno still tells of the write, and fd closes the file on return.
  if (!fips::write_all(fd.get(), samples.data(), samples.size()) || ::close(fd.release()) != 0) {
    fail("cannot write " + file + ": " + sim::reason(errno));
    return false;
  }
  return true;
}

void print_hex(const Bytes &samples) {
  // The min cuts the last line to what is left, so no byte past the end is read; an empty vector
  // prints nothing.
  for (std::size_t at = 0; at < samples.size(); at += kHexBytesPerLine) {
    print(fips::to_hex(samples.data() + at, std::min(kHexBytesPerLine, samples.size() - at)) + "\n");
  }
}

// Prints the assessment, on standard error when `aside`; the exit status says
// whether it supports the claim.
int print_assessment(const Assessment &a, bool json, bool aside) {
  // Too few samples end in a failure with no report at all, since the figures would mean little.
  if (a.samples < kMinSamples)
    return fail("an assessment needs at least " + std::to_string(kMinSamples) + " samples");
  const std::string text = json ? report_json(a) : report_text(a);
  if (aside) {
    print_error(text);
  } else {
    print(text);
    // Flushed so that the report is out before a failure line follows on standard error.
    flush_output();
  }
  // The report is already printed, so a failing verdict still leaves its figures to read. A failed
  // health test is named first, and the estimate is then not mentioned.
  if (!a.repetition_pass || !a.apt_pass) return fail("the samples fail a health test");
  if (!a.estimate_pass) {
    // With one digit before the point in both figures the line takes about 82 characters; snprintf
    // would cut a longer one rather than overrun the buffer.
    char line[128];
    std::snprintf(line, sizeof line,
                  "the min-entropy estimate, %.6f bits per sample, is below the claim of %.6f", a.min_entropy,
                  a.claim);
    return fail(line);
  }
  return kSuccess;
}

// Filled by the parser and read when the command runs. The zero count does not reach read_entropy,
// because the argument is required and starts at 1; claim and json matter only together with
// assess.
struct ReadOptions {
  int count = 0;
  bool hex = false;
  std::string out;
  bool assess = false;
  bool json = false;
  double claim = kDefaultClaim;
};

// Reads the bytes once, then saves, prints and assesses that same buffer, so the file, the
// hexadecimal and the verdict speak of the same samples.
int read_entropy(const ReadOptions &options) {
  Bytes samples(static_cast<std::size_t>(options.count));
  if (fips_read_entropy(samples.data(), options.count) <= 0) {
    // A read of no bytes only finds the token: it tells a missing token from a silent one.
    unsigned char probe[1];
    if (fips_read_entropy(probe, 0) < 0) return fail("cannot read the entropy token: no token answers");
    return fail("cannot read the entropy token: it delivered no data");
  }
  // Saving comes before any printing: when the file cannot be written, the command ends without a
  // remark that claims it was.
  if (!options.out.empty() && !write_samples(options.out, samples)) return kFailure;
  // With --hex the bytes are the output: what is said about them goes to standard error.
  if (options.hex) print_hex(samples);
  // With --json the remark is dropped, which leaves the JSON object alone on standard output.
  if (!options.json) {
    const std::string remark = "read " + std::to_string(samples.size()) + " bytes from the entropy token" +
                               (options.out.empty() ? "" : " into " + options.out) + "\n";
    if (options.hex)
      print_error(remark);
    else
      print(remark);
  }
  if (!options.assess) return kSuccess;
  return print_assessment(assess(samples.data(), samples.size(), options.claim), options.json, options.hex);
}

// The library's test over a file, block by block: the last bytes of a block
// come again before the next one, so a run across the join is seen whole.
int repetition_count_test(const std::string &file) {
  // Holds the carried bytes followed by the current block. If one block ends in six equal bytes
  // and the next starts with four more of them, the second call sees all ten.
  Bytes window;
  bool failed = false;
  std::size_t total = 0;
  const bool read = for_each_sample_block(
      file,
      [&](const unsigned char *block, std::size_t size) {
        window.insert(window.end(), block, block + size);
        // Any result but 1 counts as a failure. The window's size must fit an int, so blocks have
        // to stay well below that limit.
        failed = fips_entropy_repetition_count_test(window.data(), static_cast<int>(window.size())) != 1;
        // Keeps the last 9 bytes, one short of the cutoff: enough to complete a run that began
        // earlier, too few to fail by themselves. A window shorter than that is kept whole, so a
        // run spread over several tiny blocks still adds up.
        window.erase(window.begin(),
                     window.end() - static_cast<long>(std::min(window.size(), kLibraryCutoff - 1)));
        // Returning false asks the reader to stop, as one failing run settles the verdict.
        return !failed;
      },
      total);
  if (!read) return kFailure;
  if (failed) return fail("repetition count test failed: a value comes 10 or more times in a row");
  // An empty file has no run to fail on, so without this check it would be reported as passed.
  if (total == 0) return fail("cannot test " + file + ": it holds no samples");
  print("repetition count test passed: " + std::to_string(total) + " samples, no value 10 times in a row\n");
  return kSuccess;
}

// The claim starts at the default, which the quick check uses as it is; the tracks are handed a
// claim only when the option was given.
struct AssessOptions {
  std::string file;
  bool json = false;
  double claim = kDefaultClaim;
};

// One Assessor takes the blocks in file order and carries its state from one to the next, so the
// claim must be set before the first block. The sample count is checked before a result is asked
// for.
int assess_file(const AssessOptions &options, bool json) {
  Assessor assessor(options.claim);
  std::size_t total = 0;
  const bool read = for_each_sample_block(
      options.file,
      [&assessor](const unsigned char *block, std::size_t size) {
        assessor.add(block, size);
        return true;
      },
      total);
  if (!read) return kFailure;
  if (total < kMinSamples)
    return fail("an assessment needs at least " + std::to_string(kMinSamples) + " samples");
  return print_assessment(assessor.result(), json, false);
}

// Shared by read-entropy and assess-entropy. The cutoff is 1 + ceil(20 / claim): 20/9 gives 1 + 9
// = 10, while a claim of 2 gives 11.
constexpr const char *kClaimHelp =
    "Claimed min-entropy in bits per sample, more than 0 and at most 8 (default 20/9, the lowest claim whose "
    "repetition count cutoff is the library's 10): the health tests' cutoffs come from it, and an estimate "
    "below it fails";

// Unlike the other commands, this one requires --claim, so evidence is not written for a default
// claim the caller did not state.
void add_evidence_command(Tool &tool) {
  auto o = std::make_shared<EvidenceOptions>();
  Command &evidence = tool.command(
      "entropy-evidence",
      "Write the directory a laboratory hands in for the entropy source: from a sequential data set and "
      "a restart data set (as collect-entropy writes them), both SP 800-90B tracks, the restart tests with "
      "H_I the sequential min-entropy, the health tests' cutoffs for the claim, the module's seed's "
      "entropy, the provenance and SHA256SUMS over every file (sha256sum -c checks it); exit status 1 "
      "when the evidence does not support the claim",
      [o] { return write_evidence(*o); });
  evidence.summary("Write the evidence a laboratory hands in");
  evidence.add_option("file", o->sequential, "Sequential data set of the unit").required().unit_file();
  evidence.add_option("--restart", o->restart, "Restart data set of the unit (1,000 rows of 1,000 samples)")
      .required()
      .unit_file();
  evidence
      .add_option("--claim", o->claim, "Claimed min-entropy in bits per sample, more than 0 and at most 8")
      .required()
      .check(kClaim);
  evidence.add_option("--out", o->out, "New directory of the unit to write the evidence into")
      .required()
      .unit_directory();
  evidence.add_option("--bits", o->bits, "Bits per sample, 1 to 8 (default: those of the largest value)")
      .range(1, 8);
  evidence.add_option("--seed", o->seed,
                      "The IID track's shuffles' seed, to repeat a run (default: random, recorded)");
}

}  // namespace

void add_entropy_commands(Tool &tool) {
  // The options write into this object and the command's function reads it after parsing, when
  // this function has long returned; the captured shared pointer keeps it alive until then. The
  // other commands here do the same.
  auto read = std::make_shared<ReadOptions>();
  Command &reader = tool.command(
      "read-entropy",
      "Read raw bytes from the USB entropy token in one call of fips_read_entropy (a small read; "
      "collect-entropy gathers data sets for validation as the library seeds)",
      [read] { return read_entropy(*read); });
  reader.summary("Read raw bytes from the USB entropy token");
  // The lower bound matters as well: a call for 0 bytes is the probe for a token, and read_entropy
  // takes a result of 0 as a failure.
  reader.add_option("count", read->count, "Number of bytes").required().range(1, kMaxReadSamples);
  // Kept as a reference because --out and --json below exclude it.
  Option &hex = reader.add_flag(
      "--hex", read->hex, "Print the bytes in hexadecimal, and only them: the rest goes to standard error");
  reader.add_option("--out", read->out, "Write the raw bytes to this file on the unit")
      .excludes(hex)
      .unit_file();
  Option &assess = reader.add_flag("--assess", read->assess, "Assess the bytes as assess-entropy does");
  reader.add_option("--claim", read->claim, std::string("With --assess: ") + kClaimHelp)
      .check(kClaim)
      .needs(assess);
  reader.add_flag("--json", read->json, "With --assess: the assessment as one JSON object")
      .needs(assess)
      .excludes(hex);

  auto rct_file = std::make_shared<std::string>();
  Command &rct = tool.command("rct", "Run the library's repetition count test over a file of raw samples",
                              [rct_file] { return repetition_count_test(*rct_file); });
  rct.summary("Run the repetition count test over a file");
  rct.add_option("file", *rct_file, "File on the unit of 8-bit samples (at least one)")
      .required()
      .unit_file();

  auto assess_options = std::make_shared<AssessOptions>();
  auto tracks = std::make_shared<TrackOptions>();
  // The command's function is made before the --claim option exists, so it captures this holder
  // and looks inside only when it runs. The claim's value cannot answer the question, since it
  // holds the default when nothing was given.
  auto claim_option = std::make_shared<const Option *>(nullptr);  // set below; tells a claim given
  Command &assessor = tool.command(
      "assess-entropy",
      "Judge a file of samples. Without a track, the quick check of 8-bit samples against a claimed "
      "min-entropy: the repetition count test and the adaptive proportion test (window 512) with the "
      "claim's cutoffs, and the most-common-value estimate. With --non-iid, --iid or --all, the SP 800-90B "
      "tracks on samples of 1 to 8 bits (--bits); with --restart, the restart tests. --report writes a "
      "Markdown report with plots for any of them. Exit status 1 when a test fails or the min-entropy is "
      "below a claim given; without a claim the tracks give figures and no verdict",
      [assess_options, tracks, claim_option, &tool] {
        const bool json = assess_options->json || tool.json();
        // Any track option leads away from the quick check, and an absent claim is passed on as
        // none rather than as the default.
        if (track_requested(*tracks)) {
          const bool claimed = (*claim_option)->given();
          return assess_tracks(assess_options->file, *tracks,
                               claimed ? std::optional<double>(assess_options->claim) : std::nullopt, json);
        }
        // The file argument is not marked as required, because the track path takes it even when
        // empty; the quick check has to ask for it here.
        if (assess_options->file.empty()) return usage("assess-entropy needs a file of samples");
        return assess_file(*assess_options, json);
      });
  assessor.summary("Judge a file of samples against an entropy claim");
  assessor
      .add_option("file", assess_options->file,
                  "File on the unit of samples, one byte each (8-bit for the quick check, 1 to 8 bits for "
                  "the tracks)")
      .unit_file();
  *claim_option = &assessor.add_option("--claim", assess_options->claim, kClaimHelp).check(kClaim);
  // Fills the same object that the command's function tests to choose between the tracks and the
  // quick check.
  add_track_options(assessor, *tracks);
  assessor.add_flag(
      "--json", assess_options->json,
      "One JSON object. The quick check's keys: samples, claim, repetition_cutoff, longest_run, "
      "repetition_pass, apt_window, apt_cutoff, apt_windows, apt_max_count, apt_pass, max_count, "
      "p_hat, p_upper, min_entropy, estimate_pass, pass. The tracks' keys: file, samples, bits, "
      "claim, non_iid, iid, restart, repetition_cutoff, apt_window, apt_cutoff, "
      "library_repetition_cutoff, library_cutoff_fit, tests_pass, seed, min_entropy, pass (null "
      "without a claim); fipsctl(8) names every key inside them");

  add_evidence_command(tool);
}

}  // namespace fipsctl
