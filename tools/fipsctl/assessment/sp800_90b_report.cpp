// SPDX-License-Identifier: Apache-2.0
#include "assessment/sp800_90b_report.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "assessment/sp800_90b_plots.h"
#include "frame/tool.h"
#include "sim/in_unit.h"
#include "util/io.h"

namespace fipsctl {
namespace {

namespace b = sp800_90b;

// Every name the report writes.
constexpr const char *kReportFiles[] = {"histogram.dat", "autocorrelation.dat", "estimates.dat", "plots.gp",
                                        "histogram.svg", "autocorrelation.svg", "estimates.svg", "report.md"};

}  // namespace

namespace {

// Gives the digest as lowercase hex, two characters a byte, so 64 for SHA-256. If the digest can't
// be computed the text "(unavailable)" comes back in its place and ends up in the report; a caller
// that compares digests has to allow for it.
std::string sha256_of(const void *data, std::size_t length) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(data, length, digest, &size, EVP_sha256(), nullptr) != 1) return "(unavailable)";
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  // High half first: the byte 0x3c gives '3' (60 >> 4 is 3) and then 'c' (60 & 15 is 12). The
  // braces append two characters; joined with + they would be added as numbers.
  for (unsigned i = 0; i < size; ++i) hex += {kHex[digest[i] >> 4], kHex[digest[i] & 15]};
  return hex;
}

}  // namespace

std::string sha256_hex(const b::Symbols &raw) { return sha256_of(raw.data(), raw.size()); }
std::string sha256_hex(const std::string &bytes) { return sha256_of(bytes.data(), bytes.size()); }

// Only a regular file takes a part of the report: a FIFO left in the directory
// would hold the report forever, a device would take it in the file's place.
bool write_file_at(int dir, const std::string &dir_name, const std::string &name, const std::string &text) {
  fips::UniqueFd fd = sim::open_regular_at(dir, name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The close counts as part of the write, since a file system may report a failed write only
  // then. release() gives the descriptor up first, so the destructor doesn't close it a second
  // time.
  if (!fd || !fips::write_all(fd.get(), text.data(), text.size()) || ::close(fd.release()) != 0) {
    fail("cannot write " + dir_name + "/" + name + ": " + sim::reason(errno));
    return false;
  }
  return true;
}

namespace {

// An empty third cell is left out altogether, which lets two-column and three-column tables share
// this function. In a three-column table every row must therefore pass some text for c.
void row(std::string &md, const std::string &a, const std::string &b2, const std::string &c = "") {
  md += "| " + a + " | " + b2 + (c.empty() ? "" : " | " + c) + " |\n";
}

void estimate_table(std::string &md, const char *title, const std::vector<b::Estimate> &estimates,
                    const char *unit) {
  md += std::string("\n### ") + title + "\n\n| estimator | min-entropy (" + unit +
        ") | figures |\n|---|---|---|\n";
  // An estimator that doesn't apply keeps its row, with "-" as its figures: an empty string there
  // would drop the third cell.
  for (const b::Estimate &e : estimates)
    row(md, estimator_title(e.name), e.applies ? six_decimals(e.entropy) : "does not apply",
        e.applies ? estimate_figures(e) : std::string("-"));
}

// Builds the whole report in memory, with a section for each track that r holds. It prints
// r.entropy, r.seed and the verdict as they stand, so conclude has to have filled them in
// beforehand. plotted only chooses between showing the pictures and telling the reader how to draw
// them.
std::string markdown(const TrackResults &r, const std::string &sha, bool plotted) {
  std::string md = "# SP 800-90B entropy assessment\n\n## Data set\n\n| | |\n|---|---|\n";
  row(md, "file", r.file);
  row(md, "samples", std::to_string(r.samples));
  row(md, "bits per sample", std::to_string(r.bits));
  row(md, "SHA-256", "`" + sha + "`");
  row(md, "bits per sample chosen", r.bits_chosen);
  if (r.claim) row(md, "claimed min-entropy", six_decimals(*r.claim) + " bits per sample");
  char z[32];
  // Seventeen significant digits are enough to get the same double back, so a reader can repeat
  // the bounds exactly.
  std::snprintf(z, sizeof z, "%.17g", b::kZ);
  row(md, "z (99% bounds)", z);
  // The closing fence is added straight after the text, so a record that isn't empty must end in a
  // newline, or the fence won't stand on a line of its own. The same holds for the collection's
  // record.
  if (!r.record.empty()) md += "\n## This run\n\n```\n" + r.record + "```\n";
  if (!r.collection.empty()) md += "\n## Where the samples came from\n\n```\n" + r.collection + "```\n";
  if (r.quick) {
    const Assessment &a = *r.quick;
    md += "\n## Quick check\n\n| test | figures | verdict |\n|---|---|---|\n";
    row(md, "repetition count",
        "longest run " + std::to_string(a.longest_run) + ", cutoff " + std::to_string(a.repetition_cutoff),
        a.repetition_pass ? "pass" : "fail");
    row(md, "adaptive proportion",
        "most repeats in a window " + std::to_string(a.apt_max_count) + ", cutoff " +
            std::to_string(a.apt_cutoff) + ", " + std::to_string(a.apt_windows) + " windows of " +
            std::to_string(kAptWindow),
        a.apt_pass ? "pass" : "fail");
    char f[160];
    std::snprintf(f, sizeof f, "max count %zu, p_hat %.6f, p_u %.6f", a.max_count, a.p_hat, a.p_upper);
    row(md, "most common value", f, six_decimals(a.min_entropy) + " bits per sample");
  }
  if (r.non_iid) {
    md += "\n## Non-IID track\n";
    estimate_table(md, "On the samples", r.non_iid->original, "bits per sample");
    if (!r.non_iid->bitstring.empty())
      estimate_table(md, "On the bit string", r.non_iid->bitstring, "bits per bit");
    md += "\nH_original " + six_decimals(r.non_iid->h_original) + ", H_bitstring " +
          six_decimals(r.non_iid->h_bitstring) + ", non-IID min-entropy **" +
          six_decimals(r.non_iid->entropy) + "** bits per sample.\n";
  }
  if (r.iid) {
    const b::IidResult &i = *r.iid;
    char f[160];
    std::snprintf(f, sizeof f, "mean %.10g, median %.10g", i.mean, i.median);
    md += "\n## IID track\n\nBaseline statistics: " + std::string(f) + ".\n";
    md += "\n| estimate | min-entropy | figures |\n|---|---|---|\n";
    row(md, "Most Common Value", six_decimals(i.mcv.entropy) + " bits per sample", estimate_figures(i.mcv));
    // One-bit samples are their own bit string, so this row would only repeat the one above.
    if (r.bits > 1)
      row(md, "Most Common Value on the bit string", six_decimals(i.mcv_bitstring.entropy) + " bits per bit",
          estimate_figures(i.mcv_bitstring));
    md += "\n| test | figures | verdict |\n|---|---|---|\n";
    // f is one buffer used again for each row of this section. That works because row copies the
    // text into md before the next snprintf overwrites it.
    auto chi = [&](const char *name, const b::ChiSquare &c) {
      std::snprintf(f, sizeof f, "score %.6f, %.0f degrees of freedom, p-value %.6f", c.score, c.degrees,
                    c.p_value);
      row(md, name, f, c.pass ? "pass" : "fail");
    };
    chi("chi-square independence", i.independence);
    chi("chi-square goodness of fit", i.goodness_of_fit);
    std::snprintf(f, sizeof f, "P_col %.6f, length %zu, Pr(X >= 1) %.6f", i.lrs.p_col, i.lrs.length,
                  i.lrs.p_at_least_one);
    row(md, "longest repeated substring", f, i.lrs.pass ? "pass" : "fail");
    // The results and their names are matched by index alone, so the two arrays must keep the same
    // order.
    for (std::size_t k = 0; k < b::kPermutationStatistics; ++k) {
      const b::PermutationTest &t = i.permutation.tests[k];
      std::snprintf(f, sizeof f, "statistic %.10g; C0 %zu, C1 %zu, C2 %zu", t.original, t.greater, t.equal,
                    t.less);
      row(md, std::string("permutation: ") + b::statistic_names()[k], f, t.pass ? "pass" : "fail");
    }
    md += "\n" + std::to_string(i.permutation.shuffles) + " shuffles" +
          (r.shuffle_seed ? " (seed " + std::to_string(*r.shuffle_seed) + ")" : std::string()) +
          ". The samples " +
          (i.iid ? "pass the IID tests; IID estimate " + six_decimals(i.entropy) + " bits per sample.\n"
                 : std::string("fail the IID tests, so no IID estimate applies.\n"));
  }
  if (r.restart) {
    const b::RestartResult &t = *r.restart;
    char alpha[32];
    std::snprintf(alpha, sizeof alpha, "%.10g", t.alpha);
    md += "\n## Restart tests\n\nH_I " + six_decimals(t.h_initial) + "; sanity check " +
          (t.sanity_pass ? "passed" : "failed") + " (X_max " + std::to_string(t.x_max) + ", X_cutoff " +
          std::to_string(t.x_cutoff) + ", alpha " + alpha + ").\n";
    // After a failed sanity check there are no row or column figures to show, so the section ends
    // with the check's own numbers.
    if (t.sanity_pass) {
      estimate_table(md, "Over the rows", t.rows, "bits per sample");
      estimate_table(md, "Over the columns", t.columns, "bits per sample");
      md += "\nH_r " + six_decimals(t.h_rows) + ", H_c " + six_decimals(t.h_columns) + "; validation test " +
            (t.validation_pass ? "passed" : "failed") + ".\n";
    }
  }
  md += "\n## Health tests\n\n" + health_sentence(r) + ".\n";
  // h_in is the number of token bytes times the min-entropy per sample, which counts each byte as
  // one sample. Both factors are printed beside the product so that a reader can check it.
  if (r.seed) {
    const SeedEntropy &seed = *r.seed;
    md += "\n## The module's seed\n\nThe library conditions " + std::to_string(kSeedInputBytes) +
          " token bytes into a " + std::to_string(kSeedBits) +
          "-bit seed with HMAC-SHA256, a vetted conditioning function: n_in " + std::to_string(seed.in.n_in) +
          ", n_out " + std::to_string(seed.in.n_out) + ", nw " + std::to_string(seed.in.nw) + ", h_in " +
          seed.h_in + " (" + std::to_string(kSeedInputBytes) + " x " + seed.per_sample +
          ", the min-entropy per sample cut to six decimals). The seed's entropy h_out is **" +
          b::figure_text(seed.out.h_out) + "** bits; it **" +
          (seed.out.full_entropy ? "has" : "does not have") + "** full entropy.\n";
  }
  md += "\n## Plots\n\n";
  if (plotted) {
    md +=
        "![Sample histogram](histogram.svg)\n\n![Autocorrelation](autocorrelation.svg)\n\n"
        "![Min-entropy estimates](estimates.svg)\n";
  } else {
    md +=
        "gnuplot is not installed here: the plots' data (`*.dat`) and script (`plots.gp`) are in this "
        "directory; `gnuplot plots.gp` draws them.\n";
  }
  md += "\n## Verdict\n\n**" + verdict_words(r) + "**: min-entropy **" + six_decimals(r.entropy) +
        "** bits per sample.\n";
  return md;
}

// Looks in each PATH directory in turn. With "/bin::/usr/bin", at and end are 0 and 4, then 5 and
// 5 (an empty entry, passed over), then 6 and 14; at becomes 15, past the size of 14, and the loop
// stops. An unset PATH counts as an empty one and finds nothing.
bool gnuplot_installed() {
  const char *path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "";
  for (std::size_t at = 0; at <= dirs.size();) {
    const std::size_t end = std::min(dirs.find(':', at), dirs.size());
    if (end > at && ::access((dirs.substr(at, end - at) + "/gnuplot").c_str(), X_OK) == 0) return true;
    at = end + 1;
  }
  return false;
}

// Runs gnuplot on plots.gp inside the report directory; true when it drew them.
bool run_gnuplot(int dir) {
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    // The script names its files without a directory, so gnuplot has to start inside the report's.
    // Changing directory in the child leaves the parent's where it was. _exit is used because exit
    // would run the parent's exit handlers and flush its copied output buffers a second time.
    if (::fchdir(dir) != 0) ::_exit(127);
    // Between fork and exec only the kernel's own calls; no close on exec, it is dup2'ed.
    const int null = ::open("/dev/null", O_WRONLY);
    // Only standard output is discarded; gnuplot's complaints on standard error still reach the
    // user.
    if (null >= 0) ::dup2(null, STDOUT_FILENO);
    ::execlp("gnuplot", "gnuplot", "plots.gp", static_cast<char *>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  // A signal can interrupt the wait before the child has ended, so it is taken up again.
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

// Checks that a report could go into dir, without making or writing anything. A directory that
// doesn't exist yet is usable as long as its parent opens, since write_report makes the last
// component, but only that one.
bool report_directory_usable(const std::string &dir) {
  fips::UniqueFd parent = sim::open_in_unit(
      dir.find('/') == std::string::npos ? "." : dir.substr(0, dir.rfind('/')), O_RDONLY | O_DIRECTORY);
  // "out/run1" splits into "out" and "run1". Without a slash rfind gives npos, and npos + 1 wraps
  // to 0, so the leaf is the whole name and the parent is ".".
  const std::string leaf = dir.substr(dir.rfind('/') + 1);
  struct stat st {};
  // Links aren't followed here, so a dangling link counts as something present and goes on to the
  // open below instead of passing for a free name.
  if (parent && ::fstatat(parent.get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
    return true;
  fips::UniqueFd out;
  if (parent)
    out = fips::open_file(leaf.c_str(),
                          {.flags = O_RDONLY | O_DIRECTORY, .options = fips::kNoLinks, .at = parent.get()});
  if (!out) {
    fail("cannot open the report directory " + dir + ": " + sim::reason(errno));
    return false;
  }
  for (const char *name : kReportFiles) {
    // A name not there yet is fine, and a regular file from an earlier report will be overwritten.
    // Anything else under one of these names, a link included, is refused.
    if (::fstatat(out.get(), name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) {
      fail("cannot write " + dir + "/" + name + ": not a regular file");
      return false;
    }
  }
  return true;
}

bool write_report(const std::string &dir, const TrackResults &r, const b::Samples &s,
                  const std::string &sha256) {
  fips::UniqueFd parent = sim::open_in_unit(
      dir.find('/') == std::string::npos ? "." : dir.substr(0, dir.rfind('/')), O_RDONLY | O_DIRECTORY);
  const std::string leaf = dir.substr(dir.rfind('/') + 1);
  // An existing directory is accepted, so a report can be written again in the same place. EEXIST
  // also comes back when the name belongs to a plain file; the O_DIRECTORY open that follows turns
  // that away.
  if (!parent || (::mkdirat(parent.get(), leaf.c_str(), 0755) != 0 && errno != EEXIST)) {
    fail("cannot make the report directory " + dir + ": " + sim::reason(errno));
    return false;
  }
  fips::UniqueFd out = fips::open_file(
      leaf.c_str(), {.flags = O_RDONLY | O_DIRECTORY, .options = fips::kNoLinks, .at = parent.get()});
  if (!out) {
    fail("cannot open the report directory " + dir + ": " + sim::reason(errno));
    return false;
  }
  return write_report_into(out.get(), dir, r, s, sha256);
}

// Writes into a directory the caller has opened and still owns; dir_name serves only the messages.
// The data and plots.gp must be on disk before gnuplot runs, and report.md comes last because its
// text depends on whether the plots were drawn. The first file that can't be written ends the
// work, leaving those already written in place.
bool write_report_into(int dir, const std::string &dir_name, const TrackResults &r, const b::Samples &s,
                       const std::string &sha256) {
  for (const PlotFile &file : plot_files(r, s))
    if (!write_file_at(dir, dir_name, file.name, file.text)) return false;
  const bool plotted = gnuplot_installed() && run_gnuplot(dir);
  if (!plotted) fail("gnuplot is not installed: the report's plots are left as data and a script", kSuccess);
  return write_file_at(dir, dir_name, "report.md", markdown(r, sha256, plotted));
}

}  // namespace fipsctl
