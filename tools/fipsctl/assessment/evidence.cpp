// SPDX-License-Identifier: Apache-2.0
#include "assessment/evidence.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "assessment/seed_entropy.h"
#include "assessment/sp800_90b_output.h"
#include "assessment/sp800_90b_report.h"
#include "assessment/sp800_90b_tracks.h"
#include "frame/tool.h"
#include "output/directory_tree.h"
#include "output/json_writer.h"
#include "output/provenance.h"
#include "output/staged_directory.h"
#include "sp800_90b/health_assessment.h"
#include "sp800_90b/restart.h"
#include "util/io.h"

namespace fipsctl {
namespace {

namespace b = sp800_90b;

// Both names serve twice: write_part creates the directories under them, and write_manifest opens
// them again to list their files. list_files skips directories, so a further part would stay out
// of SHA256SUMS until its name joins the loop there.
constexpr const char *kSequentialDir = "sequential";
constexpr const char *kRestartDir = "restart";
constexpr const char *kManifest = "SHA256SUMS";
// What collect-entropy writes beside a data set.
constexpr const char *kCollectionRecord = ".provenance";

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is the leaf.
std::string leaf_of(const std::string &path) { return path.substr(path.rfind('/') + 1); }
// "a" gives ".", "/a" gives "/" and "x/y" gives "x", so there is always a directory to open.
std::string parent_of(const std::string &path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The digest is taken over the symbols as read, before make_samples applies a bit width, so it
// does not depend on --bits.
struct DataSet {
  std::string sha256;
  b::Samples samples;
};

// `bits` of 0 means the width is inferred from the data; `bits_used` hands the width taken back to
// the caller, which needs it for the second set. Neither output is touched when the load fails.
bool load(const std::string &file, int bits, DataSet &set, int &bits_used) {
  b::Symbols raw;
  if (!read_track_samples(file, raw)) return false;
  if (raw.size() < 2) {
    fail("cannot assess " + file + ": an assessment needs at least 2 samples");
    return false;
  }
  bits_used = bits != 0 ? bits : b::inferred_bits(raw);
  set.sha256 = sha256_hex(raw);
  set.samples = b::make_samples(raw, bits_used);
  return true;
}

// These cutoffs follow from the claim, whereas those in the two assessment reports follow from the
// assessed entropy. Binary samples get a window of 1024, all others kAptWindow.
std::string health_text(double claim, int bits) {
  const std::size_t window = bits == 1 ? 1024 : kAptWindow;
  return "health tests' cutoffs for the claim of " + six_decimals(claim) +
         " bits per sample (false-alarm probability alpha 2^-20 each):\n" +
         "repetition count cutoff: " + std::to_string(repetition_cutoff(claim)) +
         " (alpha 2^-20)\nadaptive proportion cutoff: " + std::to_string(apt_cutoff(claim, window)) +
         " in windows of " + std::to_string(window) + " (alpha 2^-20)\n";
}

// The collection's own record beside a data set; empty when there is none.
std::string collection_text(const std::string &file) {
  std::string record;
  return sim::read_unit_file(file + kCollectionRecord, record) ? record : std::string();
}

// The collection's own record beside a data set, indented; a line saying there is none otherwise.
std::string collection_record(const std::string &file) {
  std::string record = collection_text(file);
  if (record.empty()) return "  no collection record beside it (" + leaf_of(file) + kCollectionRecord + ")\n";
  std::string indented;
  // The min turns the npos of an unterminated last line into the record's end. For "a\nb" the ends
  // are 1 and 3 and `at` goes 0, 2, 4, which stops the loop; a final newline adds no empty line.
  for (std::size_t at = 0; at < record.size();) {
    const std::size_t end = std::min(record.find('\n', at), record.size());
    indented += "  " + record.substr(at, end - at) + "\n";
    at = end + 1;
  }
  return indented;
}

// The regular files of the open directory `dir` (named `prefix` in the manifest), sorted.
bool list_files(int dir, const std::string &prefix, std::vector<std::string> &names) {
  std::vector<std::string> entries;
  if (!directory_entries(dir, entries)) return false;
  // Directory entries come in no fixed order; sorting them keeps the manifest's lines the same
  // from run to run.
  std::sort(entries.begin(), entries.end());
  for (const std::string &entry : entries) {
    struct stat st {};
    // Not following links means a symbolic link is judged as a link, so neither it nor a
    // subdirectory gets into the list.
    if (::fstatat(dir, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      names.push_back(prefix + entry);
  }
  return true;
}

// A failure said on standard error, for the functions that answer a bool.
bool failed(const std::string &line) {
  fail(line);
  return false;
}

// "cannot read DIR/FILE: why", from errno.
bool failed_on(const char *what, const std::string &dir, const std::string &file) {
  // errno is read only here, so a caller has to come straight from the call that failed, before
  // anything else can change it.
  return failed(std::string(what) + " " + dir + "/" + file + ": " + sim::reason(errno));
}

// SHA256SUMS over every file below `dir`, in the layout `sha256sum -c` reads; every
// file and folder is synced on the way, so that the whole lasts once it is in place.
bool write_manifest(int dir, const std::string &name) {
  std::vector<std::string> files;
  // The files at the top come first, then those of each subdirectory with its name as prefix,
  // which is the order of the manifest's lines.
  if (!list_files(dir, "", files)) return failed("cannot list " + name + ": " + sim::reason(errno));
  for (const char *sub : {kSequentialDir, kRestartDir}) {
    fips::UniqueFd fd =
        fips::open_file(sub, {.flags = O_RDONLY | O_DIRECTORY, .options = fips::kNoLinks, .at = dir});
    if (!fd || !list_files(fd.get(), std::string(sub) + "/", files))
      return failed_on("cannot list", name, sub);
    // Syncing a file does not make its directory entry durable; the directory needs an fsync of
    // its own.
    if (::fsync(fd.get()) != 0) return failed_on("cannot sync", name, sub);
  }
  std::string manifest;
  for (const std::string &file : files) {
    // The digests are computed from what is read back out of the directory, not from the strings
    // the writers held. The prefixed name, such as "restart/assessment.txt", is resolved relative
    // to `dir`.
    fips::UniqueFd fd = fips::open_file(
        file.c_str(), {.flags = O_RDONLY, .options = fips::kNoLinks | fips::kRegularOnly, .at = dir});
    std::string bytes;
    if (!fd || !fips::read_all(fd.get(), bytes)) return failed_on("cannot read", name, file);
    // fsync works on the file, not on what this descriptor wrote, so a read-only one is enough to
    // flush the earlier writes.
    if (::fsync(fd.get()) != 0) return failed_on("cannot sync", name, file);
    manifest += sha256_hex(bytes) + "  " + file + "\n";
  }
  // The list was complete before this file came into being, so the manifest has no line for
  // itself. That also keeps it out of the loop above, hence its separate sync below.
  if (!write_file_at(dir, name, kManifest, manifest)) return false;
  fips::UniqueFd fd = fips::open_file(kManifest, {.flags = O_RDONLY, .options = fips::kNoLinks, .at = dir});
  return (fd && ::fsync(fd.get()) == 0) || failed_on("cannot sync", name, kManifest);
}

// One track's report into its own directory of the evidence, with the text and the JSON beside it.
bool write_part(const std::string &out, int dir, const char *sub, const TrackResults &r, const DataSet &set) {
  // The name is built from the final path, while the files are made through `dir`, the staged
  // directory that does not carry that name yet.
  const std::string name = out + "/" + sub;
  if (::mkdirat(dir, sub, 0755) != 0) return failed("cannot make " + name + ": " + sim::reason(errno));
  fips::UniqueFd fd =
      fips::open_file(sub, {.flags = O_RDONLY | O_DIRECTORY, .options = fips::kNoLinks, .at = dir});
  if (!fd) return failed("cannot open " + name + ": " + sim::reason(errno));
  // The chain stops at the first write that fails, and the false travels up to write_evidence,
  // which then never commits.
  return write_report_into(fd.get(), name, r, set.samples, set.sha256) &&
         write_file_at(fd.get(), name, "assessment.txt", tracks_text(r)) &&
         write_file_at(fd.get(), name, "assessment.json", tracks_json(r));
}

}  // namespace

// Works in four stages: check that the target is free, load both data sets, assess them, then
// write everything into a staged directory and commit it. Nothing is created before the
// assessments are finished, and each stage returns early on failure. The restart stage depends on
// the sequential one for its bit width and its initial entropy.
int write_evidence(const EvidenceOptions &o) {
  // The evidence goes into a new directory, so that nothing of another run is left in it.
  {
    fips::UniqueFd parent = sim::open_in_unit(parent_of(o.out), O_RDONLY | O_DIRECTORY);
    struct stat st {};
    if (!parent) return fail("cannot open " + parent_of(o.out) + ": " + sim::reason(errno));
    // Only ENOENT lets the run go on. errno is consulted only when the call failed, and since
    // links are not followed, a dangling link also counts as existing. Testing here spares the
    // operator a long assessment that could not be stored.
    if (::fstatat(parent.get(), leaf_of(o.out).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT)
      return fail("cannot write the evidence into " + o.out +
                  ": it exists; the evidence goes into a new directory");
  }
  DataSet sequential, restart;
  int bits = 0, restart_bits = 0;
  // The restart set is loaded with the width settled for the sequential set, not with o.bits. If
  // that set is found to be 4 bits wide, the restart samples are taken as 4-bit too, whatever
  // their own largest value.
  if (!load(o.sequential, o.bits, sequential, bits)) return kFailure;
  if (!load(o.restart, bits, restart, restart_bits)) return kFailure;
  // The restart tests view the samples as a matrix, so the count must be exactly 1,000 x 1,000 =
  // 1,000,000.
  if (restart.samples.symbols.size() != b::kRestartRows * b::kRestartColumns)
    return fail("cannot assess " + o.restart + " as a restart data set: it holds " +
                std::to_string(restart.samples.symbols.size()) + " samples, not 1,000 rows of 1,000");
  // Settled once, because the same value drives the shuffles, appears in the reports and goes into
  // the command that repeats the run.
  const std::uint64_t seed = o.seed ? *o.seed : b::fresh_seed();
  const unsigned threads = track_threads(0);

  TrackResults seq;
  seq.file = leaf_of(o.sequential);
  seq.samples = sequential.samples.symbols.size();
  seq.bits = bits;
  seq.bits_chosen =
      std::to_string(bits) + (o.bits != 0 ? ", given by --bits" : ", those of the largest value");
  seq.collection = collection_text(o.sequential);
  seq.claim = o.claim;
  {
    Progress line("non-IID track");
    seq.non_iid = b::non_iid(sequential.samples, threads, steps_on(line, "steps"));
  }
  seq.shuffle_seed = seed;
  {
    Progress line("IID track");
    seq.iid = b::iid(sequential.samples, seed, threads, b::kPermutations, steps_on(line, "shuffles"));
  }
  // This has to come before the restart tests: it sets seq.entropy, which decides whether they run
  // and is their starting figure.
  conclude(seq);

  TrackResults rows;
  rows.file = leaf_of(o.restart);
  rows.samples = restart.samples.symbols.size();
  rows.bits = bits;
  rows.bits_chosen = seq.bits_chosen + " of the sequential set";
  rows.collection = collection_text(o.restart);
  rows.claim = o.claim;
  // H_I is the sequential assessment's min-entropy; with none, the restart tests cannot be run.
  if (seq.entropy > 0) {
    Progress line("restart tests");
    rows.restart = b::restart_tests(restart.samples, seq.entropy, threads, steps_on(line, "steps"));
  }
  // When the restart tests were not run, no result is set here and conclude leaves tests_pass
  // true. The code below therefore asks for rows.restart itself as well.
  conclude(rows);

  // Opened anew, as the descriptor of the first check was closed at the end of its block.
  fips::UniqueFd parent = sim::open_in_unit(parent_of(o.out), O_RDONLY | O_DIRECTORY);
  if (!parent) return fail("cannot open " + parent_of(o.out) + ": " + sim::reason(errno));
  // Nothing of the evidence shows under its name until all of it is there.
  StagedDirectory dir(parent.get(), leaf_of(o.out), o.out);
  if (!dir) return kFailure;

  // The width and seed are the ones actually used, so a repeat neither infers the width nor draws
  // a new seed.
  const std::string command = "fipsctl entropy-evidence " + o.sequential + " --restart " + o.restart +
                              " --claim " + exact_number(o.claim) + " --bits " + std::to_string(bits) +
                              " --seed " + std::to_string(seed);
  const std::string provenance = "date: " + utc_now() + "\n" + version_lines() +
                                 "command (repeats this evidence): " + command + " --out DIR\n" +
                                 "sequential data set: " + seq.file + ", SHA-256 " + sequential.sha256 +
                                 "\n" + collection_record(o.sequential) + "restart data set: " + rows.file +
                                 ", SHA-256 " + restart.sha256 + "\n" + collection_record(o.restart);
  // Without restart results the figure is 0, which leads to the "no entropy is assessed" text and
  // to a failing exit.
  const double final_entropy = rows.restart ? rows.entropy : 0;
  std::string conditioning;
  // seed_entropy takes only figures above 0 for samples of kSampleBits. The 5120 in the command is
  // 640 samples x 8 bits.
  if (bits == kSampleBits && final_entropy > 0) {
    const SeedEntropy s = seed_entropy(final_entropy);
    conditioning =
        "the module's seed: HMAC-SHA256 of 640 token samples, a vetted conditioning function\n"
        "sp800-90b conditioning -v 5120 256 256 " +
        s.h_in + "\n" + seed_entropy_text(s);
  } else {
    conditioning = bits == kSampleBits ? "the module's seed: no entropy is assessed, so the seed has none\n"
                                       : "the module's seed: made from 8-bit samples; these are " +
                                             std::to_string(bits) + "-bit, so no figure applies\n";
  }
  // The order matters: the manifest digests what is already there, so it follows every other file,
  // and the commit comes last. A false anywhere skips the commit.
  const bool written = write_part(o.out, dir.get(), kSequentialDir, seq, sequential) &&
                       write_part(o.out, dir.get(), kRestartDir, rows, restart) &&
                       write_file_at(dir.get(), o.out, "health-tests.txt", health_text(o.claim, bits)) &&
                       write_file_at(dir.get(), o.out, "conditioning.txt", conditioning) &&
                       write_file_at(dir.get(), o.out, "provenance.txt", provenance) &&
                       write_manifest(dir.get(), o.out) && dir.commit();
  if (!written) return kFailure;
  print("wrote the evidence into " + o.out + " (sequential min-entropy " + six_decimals(seq.entropy) +
        ", restart " + six_decimals(final_entropy) + " bits per sample)\n");
  // Flushed first, so that the line about the written evidence is out before a failure below goes
  // to standard error.
  flush_output();
  // From here on the directory stays in place; only the exit code says that the samples or the
  // claim failed.
  if (!seq.tests_pass || !rows.tests_pass || !rows.restart)
    return fail("the samples fail the assessment's tests; the evidence says which");
  // The figure compared is the one after the restart tests. One equal to the claim still passes.
  if (final_entropy < o.claim) return fail("the assessed min-entropy falls below the claim");
  return kSuccess;
}

}  // namespace fipsctl
