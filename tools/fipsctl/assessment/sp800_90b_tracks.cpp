// SPDX-License-Identifier: Apache-2.0
#include "assessment/sp800_90b_tracks.h"

#include <algorithm>
#include <thread>

#include "assessment/health_report.h"
#include "assessment/sp800_90b_output.h"
#include "assessment/sp800_90b_report.h"
#include "frame/tool.h"
#include "input/sample_file.h"
#include "output/json_writer.h"
#include "output/provenance.h"
#include "sim/in_unit.h"
#include "sp800_90b/cpu_budget.h"
#include "sp800_90b/limits.h"
#include "sp800_90b/samples.h"
#include "util/io.h"

namespace fipsctl {
namespace {

namespace b = sp800_90b;

constexpr std::size_t kMaxTrackSamples = b::kMaxSamples;
// More threads than this would only take turns; each holds its own buffers.
constexpr unsigned kMaxThreads = 1024;

// The command line that repeats the run, with the shuffles' seed it took.
std::string command_line(const std::string &file, const TrackOptions &o, std::optional<double> claim,
                         const TrackResults &r) {
  // The seed comes from the results, not from the options, so a run that drew a random one can
  // still be repeated. Likewise --bits is written only when given: the same file gives the same
  // inferred width again. The claim is the caller's own, so a quick check run on the default claim
  // shows no --claim.
  std::string line = "fipsctl assess-entropy";
  if (!o.restart.empty()) {
    line += " --restart " + o.restart + " --initial " + exact_number(o.initial);
  } else {
    line += " " + file + (o.all ? " --all" : o.non_iid ? " --non-iid" : o.iid ? " --iid" : "");
  }
  if (o.bits != 0) line += " --bits " + std::to_string(o.bits);
  if (claim) line += " --claim " + exact_number(*claim);
  if (r.shuffle_seed) line += " --seed " + std::to_string(*r.shuffle_seed);
  return line + " --report " + o.report;
}

// A file of the running system (/proc, /sys): its text, or nothing.
std::optional<std::string> system_text(const std::string &path) {
  // A file that cannot be opened and one that cannot be read both come back as nothing, with no
  // message. The descriptor closes itself on each return.
  const fips::UniqueFd fd = fips::open_file(path.c_str(), {.flags = O_RDONLY});
  std::string text;
  if (!fd || !fips::read_all(fd.get(), text)) return std::nullopt;
  return text;
}

}  // namespace

bool read_track_samples(const std::string &file, b::Symbols &raw) {
  std::size_t total = 0;
  bool too_long = false;
  const bool read = for_each_sample_block(
      file,
      [&](const unsigned char *block, std::size_t size) {
        // The length is tested before the block is added, so raw never grows past the limit: with
        // 10 places left, a block of 64 is refused whole. The assignment sets the flag and its
        // negation gives the false that refuses the block.
        if (raw.size() + size > kMaxTrackSamples) return !(too_long = true);
        raw.insert(raw.end(), block, block + size);
        return true;
      },
      total);
  // Nothing is added to raw's caller-visible story here: the message below is kept for a read that
  // succeeded but met too many samples.
  if (!read) return false;
  if (too_long) {
    fail("cannot assess " + file + ": the SP 800-90B tracks take at most " +
         std::to_string(kMaxTrackSamples) +
         " samples (the publication asks for 1,000,000); assess its first " +
         std::to_string(kMaxTrackSamples) + " with a shorter copy");
    return false;
  }
  return true;
}

sp800_90b::ProgressReport steps_on(Progress &line, const char *steps) {
  // The progress line is held by reference and the wording as a bare pointer, so both must outlive
  // the returned function. The callers below declare the line in the same block as the track that
  // uses it and pass string literals.
  return [&line, steps](std::size_t done, std::size_t total) {
    line.set(std::to_string(done) + " of " + std::to_string(total) + " " + steps);
  };
}

// The cast loses nothing for values from the command line: --threads takes 1 to 1024, and 0 stands
// for not given.
unsigned track_threads(int asked) { return b::thread_budget(static_cast<unsigned>(asked), system_text); }

void add_track_options(Command &command, TrackOptions &o) {
  Option &non_iid = command.add_flag("--non-iid", o.non_iid,
                                     "The SP 800-90B non-IID track: all ten estimators, on the samples and "
                                     "on their bit string");
  Option &iid = command.add_flag("--iid", o.iid,
                                 "The SP 800-90B IID track: the permutation tests (10,000 shuffles), the "
                                 "chi-square and longest-repeated-substring tests, the IID estimate");
  command.add_flag("--all", o.all, "Both tracks").excludes(non_iid).excludes(iid);
  command.add_option("--bits", o.bits, "Bits per sample, 1 to 8 (default: those of the largest value)")
      .range(1, 8);
  Option &restart =
      command
          .add_option("--restart", o.restart,
                      "Assess this restart data set (1,000 rows of 1,000 samples, row by row) instead")
          .unit_file();
  // The range lets 0 through; assess_tracks refuses it, with the same test that catches --restart
  // given without --initial.
  command.add_option("--initial", o.initial, "With --restart: H_I, the entropy from the sequential samples")
      .range(0.0, 8.0)
      .needs(restart);
  restart.excludes(non_iid).excludes(iid);
  command
      .add_option("--report", o.report,
                  "Also write a Markdown report and its plots into this directory of the unit")
      .unit_directory();
  command.add_option("--seed", o.seed,
                     "The shuffles' seed, to repeat a run of the IID track (default: random)");
  command
      .add_option("--threads", o.threads,
                  "Threads for the tracks (default: the CPUs this process may use, within its "
                  "cgroup's CPU quota)")
      .range(1, static_cast<int>(kMaxThreads));
}

bool track_requested(const TrackOptions &o) {
  // --report alone counts too, although it names no track: assess_tracks then runs the quick check
  // and writes the report from it.
  return o.non_iid || o.iid || o.all || !o.restart.empty() || !o.report.empty();
}

// Checks the usage, reads the samples, runs the quick check, the restart tests or the tracks, then
// prints, writes the report and turns the verdict into the exit status. The results gather in one
// TrackResults that the printing, the report and the verdict all read.
int assess_tracks(const std::string &file, const TrackOptions &o, std::optional<double> claim, bool json) {
  const bool restart = !o.restart.empty();
  if (restart && !file.empty()) return usage("assess-entropy takes either a file or --restart FILE");
  if (!restart && file.empty()) return usage("assess-entropy needs a file of samples");
  if (restart && !(o.initial > 0))
    return usage("--restart needs --initial H, the entropy of the sequential samples");
  const bool quick = !restart && !o.non_iid && !o.iid && !o.all;  // the quick check with --report
  if (quick && o.seed) return usage("--seed needs the IID track: --iid or --all");
  const std::string &name = restart ? o.restart : file;
  b::Symbols raw;
  if (!read_track_samples(name, raw)) return kFailure;
  if (restart && raw.size() != b::kRestartRows * b::kRestartColumns)
    return fail("cannot assess " + name + " as a restart data set: it holds " + std::to_string(raw.size()) +
                " samples, not 1,000 rows of 1,000");
  // This also keeps the search for the largest value below from dereferencing the end of an empty
  // vector.
  if (raw.size() < 2) return fail("cannot assess " + name + ": an assessment needs at least 2 samples");
  const int bits = quick ? 8 : o.bits != 0 ? o.bits : b::inferred_bits(raw);
  const std::uint8_t largest = *std::max_element(raw.begin(), raw.end());
  if (quick && o.bits != 0 && o.bits != 8)
    return usage("the quick check takes 8-bit samples: --bits needs a track");
  // With --bits 4 a largest value of 200 gives 200 >> 4 = 12, so the line is printed; 15 gives 0
  // and passes silently. It is only a notice: the result of fail is dropped and the run goes on.
  if (bits < 8 && largest >> bits != 0)
    fail("--bits " + std::to_string(bits) + " keeps the low " +
             (bits == 1 ? "bit" : std::to_string(bits) + " bits") + " of each sample; the largest value, " +
             std::to_string(largest) + ", is masked as every sample is",
         kSuccess);
  const b::Samples s = b::make_samples(raw, bits);
  std::optional<Assessment> quick_check;
  // The quick check and the hash both work on the bytes as read, so they must come before raw is
  // emptied.
  if (quick) quick_check = assess(raw.data(), raw.size(), claim.value_or(kDefaultClaim));
  const std::string sha256 = o.report.empty() ? "" : sha256_hex(raw);
  // Swapping with a temporary gives the memory back at once, where clear() would keep the capacity
  // through the long tracks.
  b::Symbols().swap(raw);  // the samples are all the tracks need

  TrackResults r;
  r.file = name;
  r.samples = s.symbols.size();
  r.bits = bits;
  r.bits_chosen = std::to_string(bits) +
                  (quick         ? ", the quick check's 8-bit samples"
                   : o.bits != 0 ? ", given by --bits"
                                 : ", those of the largest value (" + std::to_string(largest) + ")");
  r.claim = claim;
  const unsigned threads = track_threads(o.threads);
  r.quick = quick_check;
  if (quick) {
    // Takes the claim the check really used, so the default is recorded when none was given.
    r.claim = quick_check->claim;
  } else if (restart) {
    Progress line("restart tests");
    r.restart = b::restart_tests(s, o.initial, threads, steps_on(line, "steps"));
  } else {
    // Two separate conditions rather than a choice, so --all runs both tracks, one after the
    // other.
    if (o.non_iid || o.all) {
      Progress line("non-IID track");
      r.non_iid = b::non_iid(s, threads, steps_on(line, "steps"));
    }
    if (o.iid || o.all) {
      // Kept in the results before the shuffles start, since the report's command line reads it
      // from there.
      r.shuffle_seed = o.seed ? *o.seed : b::fresh_seed();
      Progress line("IID track");
      r.iid = b::iid(s, *r.shuffle_seed, threads, b::kPermutations, steps_on(line, "shuffles"));
    }
  }
  // Must follow the tracks, whose results it needs, and precede the output and the verdict, which
  // read r.
  conclude(r);
  if (!o.report.empty()) {
    r.record = "date: " + utc_now() + "\n" + version_lines() +
               "command (repeats this run): " + command_line(file, o, claim, r) + "\n";
    std::string collection;
    // The record collect-entropy leaves beside its data set; when it cannot be read, the
    // collection is simply left unset.
    if (sim::read_unit_file(name + ".provenance", collection)) r.collection = collection;
    if (!report_directory_usable(o.report)) return kFailure;
  }
  if (quick) {
    print(json ? report_json(*quick_check) : report_text(*quick_check));
  } else {
    print(json ? tracks_json(r) : tracks_text(r));
  }
  flush_output();
  // Written before the verdict is judged, so a failed assessment still leaves its report. The
  // results are already printed by then, so a report that cannot be written costs only the status.
  if (!o.report.empty() && !write_report(o.report, r, s, sha256)) return kFailure;
  if (quick && !quick_check->pass()) {
    // A failed health test is named first; otherwise the failure is put down to the estimate
    // falling below the claim.
    if (!quick_check->repetition_pass || !quick_check->apt_pass)
      return fail("the samples fail a health test");
    return fail("the min-entropy estimate, " + six_decimals(quick_check->min_entropy) +
                " bits per sample, is below the claim of " + six_decimals(quick_check->claim));
  }
  if (!r.tests_pass) return fail("the samples fail the assessment's tests");
  // Without a claim there is no verdict on the source: the figures are the answer.
  if (r.claim && !r.pass) return fail("the assessed min-entropy falls below the claim");
  return kSuccess;
}

}  // namespace fipsctl
