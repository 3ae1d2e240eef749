// SPDX-License-Identifier: Apache-2.0
#include "assessment/sp800_90b_output.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "output/json_writer.h"
#include "sp800_90b/health_assessment.h"

namespace fipsctl {
namespace {

namespace b = sp800_90b;

// health_sentence spells this 10 out in its wording, so a change here has to be made there too.
constexpr std::size_t kLibraryRepetitionCutoff = 10;
constexpr std::size_t kBinaryAptWindow = 1024;  // SP 800-90B 4.4.2 for 1-bit samples

const char *verdict(bool pass) { return pass ? "pass" : "fail"; }

}  // namespace

// Joins the figures as "name value" pairs with commas, such as "a 0.5, b 12". Each pair is
// formatted in 64 bytes, so a longer one would be cut.
std::string estimate_figures(const b::Estimate &e) {
  std::string text;
  for (const auto &[name, value] : e.figures) {
    char part[64];
    std::snprintf(part, sizeof part, "%s%s %.10g", text.empty() ? "" : ", ", name.c_str(), value);
    text += part;
  }
  return text;
}

namespace {

// The unit comes from the caller because the same estimators run on whole samples and on the bit
// string. An estimator that does not apply gets a line saying so, not an entropy that could be
// taken for a result.
void estimate_lines(std::string &out, const std::vector<b::Estimate> &estimates, const char *unit) {
  for (const b::Estimate &e : estimates) {
    out += "  " + std::string(estimator_title(e.name)) + ": ";
    out += e.applies ? six_decimals(e.entropy) + " " + unit + " (" + estimate_figures(e) + ")\n"
                     : std::string("does not apply (too few samples)\n");
  }
}

// "entropy" is left out when an estimator does not apply, so a reader of the JSON must look at
// "applies" first. An empty list still gives the key, with an empty object.
void estimates_json(JsonWriter &json, const char *key, const std::vector<b::Estimate> &estimates) {
  json.key(key).begin_object();
  for (const b::Estimate &e : estimates) {
    json.key(e.name).begin_object().field("applies", e.applies);
    if (e.applies) json.field("entropy", e.entropy);
    for (const auto &[name, value] : e.figures) json.field(name, value);
    json.end_object();
  }
  json.end_object();
}

void chi_json(JsonWriter &json, const char *key, const b::ChiSquare &c) {
  json.key(key)
      .begin_object()
      .field("score", c.score)
      .field("degrees", c.degrees)
      .field("p_value", c.p_value)
      .field("pass", c.pass)
      .end_object();
}

}  // namespace

std::string six_decimals(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", value);
  // -0 (the -log2 of a certain outcome) and what rounds to it read as 0.
  return std::string(text) == "-0.000000" ? "0.000000" : text;
}

const char *estimator_title(const std::string &name) {
  // Built once, on the first call. The pointers returned are to string literals and stay valid; a
  // name not in the table gives "?".
  static const std::map<std::string, const char *> kTitles = {
      {"mcv", "Most Common Value"},         {"collision", "Collision"}, {"markov", "Markov"},
      {"compression", "Compression"},       {"t_tuple", "t-Tuple"},     {"lrs", "LRS"},
      {"multi_mcw", "MultiMCW Prediction"}, {"lag", "Lag Prediction"},  {"multi_mmc", "MultiMMC Prediction"},
      {"lz78y", "LZ78Y Prediction"}};
  auto it = kTitles.find(name);
  return it == kTitles.end() ? "?" : it->second;
}

// Turns the raw results into the fields both reports print: entropy, cutoffs, pass and seed. It
// must run after the results are stored and before tracks_text or tracks_json. The first branch
// that matches wins: the quick check, then the restart tests, then the IID and non-IID tracks.
void conclude(TrackResults &r) {
  r.tests_pass = true;
  if (r.quick) {
    r.entropy = r.quick->min_entropy;
    r.tests_pass = r.quick->repetition_pass && r.quick->apt_pass;
  } else if (r.restart) {
    r.entropy = r.restart->entropy;
    // Both restart tests have to pass; the entropy is recorded either way.
    r.tests_pass = r.restart->sanity_pass && r.restart->validation_pass;
  } else if (r.iid && r.iid->iid && r.non_iid) {
    // Both tracks, and no claim that the source is IID: the lower figure.
    r.entropy = std::min(r.iid->entropy, r.non_iid->entropy);
  } else if (r.iid && r.iid->iid) {
    // The IID track ran alone and its tests passed, so its figure stands by itself.
    r.entropy = r.iid->entropy;
  } else if (r.non_iid) {
    // Also reached when the IID tests failed beside a non-IID track. That only rules out the IID
    // figure, so tests_pass stays true.
    r.entropy = r.non_iid->entropy;
  } else if (r.iid) {
    r.entropy = 0;  // not IID, and no non-IID figure to fall back on
    r.tests_pass = false;
  }
  // Set before the cutoffs, as apt_cutoff below depends on the window.
  r.apt_window = r.bits == 1 ? kBinaryAptWindow : kAptWindow;
  if (r.quick) {  // its cutoffs are the claim's
    r.repetition_cutoff = r.quick->repetition_cutoff;
    r.apt_cutoff = r.quick->apt_cutoff;
  } else if (r.entropy > 0) {
    // Computed only for an entropy above 0, as the cutoffs are undefined at 0; health_sentence
    // words that case separately.
    r.repetition_cutoff = repetition_cutoff(r.entropy);
    r.apt_cutoff = apt_cutoff(r.entropy, r.apt_window);
  }
  // The word describes the library's fixed cutoff as seen from the computed one. With a positive
  // entropy, a computed 21 makes it "stricter", since it trips at 10 already, and a computed 6
  // makes it "more lenient". The 0 is tested before the comparisons so that it does not count as a
  // small cutoff.
  r.library_cutoff_fit = r.repetition_cutoff == kLibraryRepetitionCutoff                    ? "matches"
                         : r.repetition_cutoff == 0                                         ? "not comparable"
                         : r.repetition_cutoff > kLibraryRepetitionCutoff || r.entropy <= 0 ? "stricter"
                                                                                            : "more lenient";
  // Without a claim this asks only for passed tests and some entropy. With one, an entropy equal
  // to the claim is enough.
  r.pass = r.tests_pass && r.entropy > 0 && (!r.claim || r.entropy >= *r.claim);
  // Cleared first, so that a second call on the same results cannot keep a seed from an earlier
  // figure.
  r.seed.reset();
  if (r.bits == kSampleBits && r.entropy > 0) r.seed = seed_entropy(r.entropy);
}

// With no claim there is nothing to support, so r.pass is not consulted and only failed tests are
// mentioned. With a claim the wording follows r.pass, which conclude must have set.
std::string verdict_words(const TrackResults &r) {
  if (!r.claim)
    return r.tests_pass
               ? "none on the source, as no claim was given"
               : "none on the source, as no claim was given; the samples fail the assessment's tests";
  return std::string(r.pass ? "supports" : "does not support") + " the claim of " + six_decimals(*r.claim) +
         " bits per sample";
}

std::string health_sentence(const TrackResults &r) {
  // Makes the word fit the sentence: "matches" turns into "matches them", "stricter" into "is
  // stricter".
  const std::string fit = std::string(r.library_cutoff_fit) == "matches"
                              ? "matches them"
                              : std::string("is ") + r.library_cutoff_fit;
  // The quick check takes its cutoffs from the claim, so it keeps the full sentence even when its
  // estimate is 0. Written as !(x > 0), the test also catches a NaN.
  if (!r.quick && !(r.entropy > 0))
    return "health tests: no cutoffs, as they are undefined for a min-entropy of 0 bits per sample; the "
           "library's "
           "repetition count cutoff of 10 fails every run of 10";
  return "health tests for " +
         (r.quick ? "the claim of " + six_decimals(r.quick->claim) : six_decimals(r.entropy)) +
         " bits per sample: repetition count cutoff " + std::to_string(r.repetition_cutoff) +
         ", adaptive proportion cutoff " + std::to_string(r.apt_cutoff) + " (window " +
         std::to_string(r.apt_window) + "); the library's repetition count cutoff of 10 " + fit;
}

// Prints a section for each result that is present, then the lines every report ends with: health
// tests, seed if any, verdict and min-entropy. It computes no verdict of its own and relies on
// conclude having run.
std::string tracks_text(const TrackResults &r) {
  std::string out = "file: " + r.file + ", " + std::to_string(r.samples) + " samples of " +
                    std::to_string(r.bits) + " bit" + (r.bits == 1 ? "" : "s") + "\n";
  if (r.non_iid) {
    const b::NonIidResult &n = *r.non_iid;
    out += "non-IID track:\n";
    estimate_lines(out, n.original, "bits per sample");
    if (!n.bitstring.empty()) {
      out += " on the bit string:\n";
      estimate_lines(out, n.bitstring, "bits per bit");
    }
    out += "  H_original: " + six_decimals(n.h_original) + "\n";
    // H_bitstring is per bit and is multiplied by the width to compare with H_original. With 8-bit
    // samples, 0.9 per bit is 7.2 per sample, which is below an H_original of 7.5 and so is the
    // minimum.
    if (!n.bitstring.empty()) {
      out += "  H_bitstring: " + six_decimals(n.h_bitstring) + "\n";
      out += "  min(H_original, " + std::to_string(r.bits) + " x H_bitstring): " + six_decimals(n.entropy) +
             "\n";
    }
  }
  if (r.iid) {
    const b::IidResult &i = *r.iid;
    // One buffer serves all the formatted lines of this section, so each must be appended to `out`
    // before the next snprintf overwrites it.
    char line[256];
    out += "IID track:\n";
    std::snprintf(line, sizeof line, "  baseline statistics: mean %.10g, median %.10g\n", i.mean, i.median);
    out += line;
    // The pairs hold references into `i`, so both chi-square results go through one format without
    // being copied.
    for (const auto &[title, c] :
         {std::pair<const char *, const b::ChiSquare &>{"independence", i.independence},
          {"goodness of fit", i.goodness_of_fit}}) {
      std::snprintf(line, sizeof line,
                    "  chi-square %s: %s (score %.6f, %.0f degrees of freedom, p-value %.6f)\n", title,
                    verdict(c.pass), c.score, c.degrees, c.p_value);
      out += line;
    }
    std::snprintf(line, sizeof line,
                  "  longest repeated substring: %s (P_col %.6f, length %zu, Pr(X >= 1) %.6f)\n",
                  verdict(i.lrs.pass), i.lrs.p_col, i.lrs.length, i.lrs.p_at_least_one);
    out += line;
    // Tests and names are matched by index alone, so the two arrays must keep the same order.
    for (std::size_t k = 0; k < b::kPermutationStatistics; ++k) {
      const b::PermutationTest &t = i.permutation.tests[k];
      // C0, C1 and C2 are the counts stored as greater, equal and less; the JSON uses the same
      // mapping for c0 to c2.
      std::snprintf(line, sizeof line, "  permutation %s: %s (statistic %.10g, C0 %zu, C1 %zu, C2 %zu)\n",
                    b::statistic_names()[k], verdict(t.pass), t.original, t.greater, t.equal, t.less);
      out += line;
    }
    // The seed is shown only if the caller stored it. write_evidence does so with the value it
    // passes to the shuffles.
    out += "  permutation tests: " + std::string(verdict(i.permutation.pass)) + " (" +
           std::to_string(i.permutation.shuffles) + " shuffles" +
           (r.shuffle_seed ? ", seed " + std::to_string(*r.shuffle_seed) : std::string()) + ")\n";
    out += "  Most Common Value: " + six_decimals(i.mcv.entropy) + " bits per sample (" +
           estimate_figures(i.mcv) + ")\n";
    // For 1-bit samples the bit string is the samples themselves, so a second figure would add
    // nothing.
    if (r.bits > 1)
      out += "  Most Common Value on the bit string: " + six_decimals(i.mcv_bitstring.entropy) +
             " bits per bit (" + estimate_figures(i.mcv_bitstring) + ")\n";
    out += "  H_original (most common value): " + six_decimals(i.h_original) + "\n";
    if (r.bits > 1) {
      out += "  H_bitstring (most common value): " + six_decimals(i.h_bitstring) + "\n";
      out += "  min(H_original, " + std::to_string(r.bits) + " x H_bitstring): " + six_decimals(i.entropy) +
             "\n";
    }
    out += std::string("  the samples ") + (i.iid ? "pass" : "fail") + " the IID tests\n";
  }
  if (r.restart) {
    const b::RestartResult &s = *r.restart;
    char line[256];
    std::snprintf(line, sizeof line,
                  "restart tests (H_I %.6f):\n  sanity check: %s (X_max %zu, X_cutoff %zu, alpha %.6g)\n",
                  s.h_initial, verdict(s.sanity_pass), s.x_max, s.x_cutoff, s.alpha);
    out += line;
    // After a failed sanity check the report goes straight to the health tests, without row and
    // column estimates.
    if (s.sanity_pass) {
      out += " over the rows:\n";
      estimate_lines(out, s.rows, "bits per sample");
      out += " over the columns:\n";
      estimate_lines(out, s.columns, "bits per sample");
      out += "  H_r: " + six_decimals(s.h_rows) + "\n  H_c: " + six_decimals(s.h_columns) + "\n";
      // The bar is half of the initial entropy: with an H_I of 7, the lower of H_r and H_c is held
      // against 3.5.
      out += "  validation test: " + std::string(verdict(s.validation_pass)) +
             " (min(H_r, H_c) against H_I / 2)\n";
    }
  }
  out += health_sentence(r) + "\n";
  // conclude sets the seed only for samples of kSampleBits with an entropy above 0, so other
  // reports lack this line.
  if (r.seed)
    out += "seed: 640 samples conditioned into 256 bits (vetted, h_in 640 x " + r.seed->per_sample + " = " +
           r.seed->h_in + "): h_out " + b::figure_text(r.seed->out.h_out) + ", " +
           (r.seed->out.full_entropy ? "full entropy" : "not full entropy") + "\n";
  out += "verdict: " + verdict_words(r) + "\n";
  out += "min-entropy: " + six_decimals(r.entropy) + " bits per sample\n";
  return out;
}

// Follows the same sections as tracks_text, so a field added to one usually belongs in the other.
// A result that is absent leaves out its key altogether.
std::string tracks_json(const TrackResults &r) {
  JsonWriter json;
  json.begin_object().field("file", r.file).field("samples", std::uint64_t{r.samples}).field("bits", r.bits);
  if (r.claim) json.field("claim", *r.claim);
  if (r.non_iid) {
    const b::NonIidResult &n = *r.non_iid;
    json.key("non_iid").begin_object();
    estimates_json(json, "original", n.original);
    estimates_json(json, "bitstring", n.bitstring);
    json.field("h_original", n.h_original).field("h_bitstring", n.h_bitstring).field("entropy", n.entropy);
    json.end_object();
  }
  if (r.iid) {
    const b::IidResult &i = *r.iid;
    json.key("iid").begin_object().field("mean", i.mean).field("median", i.median);
    // The single estimate is wrapped in a list, which gives the IID section the same shape as the
    // non-IID one. For 1-bit samples "bitstring" stays as an empty object.
    estimates_json(json, "original", {i.mcv});
    estimates_json(json, "bitstring",
                   r.bits > 1 ? std::vector<b::Estimate>{i.mcv_bitstring} : std::vector<b::Estimate>{});
    chi_json(json, "chi_square_independence", i.independence);
    chi_json(json, "chi_square_goodness_of_fit", i.goodness_of_fit);
    json.key("lrs_test")
        .begin_object()
        .field("p_col", i.lrs.p_col)
        .field("length", std::uint64_t{i.lrs.length})
        .field("p_at_least_one", i.lrs.p_at_least_one)
        .field("pass", i.lrs.pass)
        .end_object();
    json.key("permutation").begin_object().field("shuffles", std::uint64_t{i.permutation.shuffles});
    if (r.shuffle_seed) json.field("seed", *r.shuffle_seed);
    json.key("tests").begin_object();
    for (std::size_t k = 0; k < b::kPermutationStatistics; ++k) {
      const b::PermutationTest &t = i.permutation.tests[k];
      // The key is derived from the same indexed name the text prints, so the two reports can be
      // matched test by test.
      json.key(json_name(b::statistic_names()[k]))
          .begin_object()
          .field("statistic", t.original)
          .field("c0", std::uint64_t{t.greater})
          .field("c1", std::uint64_t{t.equal})
          .field("c2", std::uint64_t{t.less})
          .field("pass", t.pass)
          .end_object();
    }
    // The first end_object closes "tests", so this "pass" is the verdict of the permutation tests
    // as a whole; the second closes "permutation".
    json.end_object().field("pass", i.permutation.pass).end_object();
    json.field("h_original", i.h_original).field("h_bitstring", i.h_bitstring).field("entropy", i.entropy);
    json.field("iid", i.iid).end_object();
  }
  if (r.restart) {
    const b::RestartResult &s = *r.restart;
    json.key("restart")
        .begin_object()
        .field("h_initial", s.h_initial)
        .field("alpha", s.alpha)
        .field("x_cutoff", std::uint64_t{s.x_cutoff})
        .field("x_max", std::uint64_t{s.x_max})
        .field("sanity_pass", s.sanity_pass);
    // Written whatever the sanity check said, unlike in the text, so a reader has to look at
    // "sanity_pass" before using them.
    estimates_json(json, "rows", s.rows);
    estimates_json(json, "columns", s.columns);
    json.field("h_rows", s.h_rows)
        .field("h_columns", s.h_columns)
        .field("validation_pass", s.validation_pass)
        .field("entropy", s.entropy)
        .end_object();
  }
  json.field("repetition_cutoff", std::uint64_t{r.repetition_cutoff})
      .field("apt_window", std::uint64_t{r.apt_window})
      .field("apt_cutoff", std::uint64_t{r.apt_cutoff})
      .field("library_repetition_cutoff", std::uint64_t{kLibraryRepetitionCutoff})
      .field("library_cutoff_fit", json_name(r.library_cutoff_fit))
      .field("tests_pass", r.tests_pass);
  // The key is written here and its object by seed_entropy_json; with no seed neither appears.
  if (r.seed) seed_entropy_json(json.key("seed"), *r.seed);
  // The key "pass" is left open here, so exactly one value has to follow before the object is
  // closed: the verdict or a null.
  json.field("min_entropy", r.entropy).key("pass");
  // Without a claim there is no verdict on the source.
  if (r.claim) {
    json.value(r.pass);
  } else {
    json.null();
  }
  json.end_object();
  return json.text() + "\n";
}

}  // namespace fipsctl
