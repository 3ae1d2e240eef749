// SPDX-License-Identifier: Apache-2.0
#include "estimate_text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace sp800_90b_tool {
namespace {

namespace b = fipsctl::sp800_90b;

// Words the estimators' results as report lines and as JSON test cases. Everything is keyed by the
// estimator's name: find picks an estimate from a track, figure reads one of its numbers, and the
// name selects the wording, with the four predictors sharing one table and one layout. group_lines
// joins figures and estimate lines for several tracks, taking the figures from figures_line or
// figure_block as the verbosity asks, while figure_lines gives the blocks alone. An estimate that
// is absent or does not apply leaves no text, so callers can pass tracks that lack some
// estimators.
struct Predictor {
  // Compared with an estimate's name, so it must match the estimator's spelling exactly.
  const char *name;
  const char *label;  // in the figure lines
  const char *title;  // in the estimate line
  const char *json;   // the test case's description
};

constexpr Predictor kPredictors[] = {
    {"multi_mcw", "MultiMCW", "Multi Most Common in Window (MultiMCW) Prediction Test Estimate",
     "Multi Most Common in Window Test"},
    {"lag", "Lag", "Lag Prediction Test Estimate", "Lag Prediction Test"},
    {"multi_mmc", "MultiMMC", "Multi Markov Model with Counting (MultiMMC) Prediction Test Estimate",
     "Multi Markov Model with Counting Test (MultiMMC)"},
    {"lz78y", "LZ78Y", "LZ78Y Prediction Test Estimate", "LZ78Y Test"},
};

// The pointer is into the constant table and stays valid for the whole run. Null is an ordinary
// answer: callers use it to tell the predictors from the other estimators.
const Predictor *predictor(const char *name) {
  for (const Predictor &p : kPredictors)
    if (std::strcmp(p.name, name) == 0) return &p;
  return nullptr;
}

// Declared separately to carry the attribute, which lets the compiler check the arguments against
// the format string.
std::string format(const char *f, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *f, ...) {
  // vsnprintf never writes past this buffer: a longer result is cut to 1023 characters, so a new
  // format has to fit.
  char text[1024];
  va_list args;
  va_start(args, f);
  std::vsnprintf(text, sizeof text, f, args);
  va_end(args);
  return text;
}

const char *prefix(const Track &t) { return t.bitstring ? "Bitstring" : "Literal"; }

// "\tTITLE (bit string) = 0.997730 / 1 bit(s)"
std::string estimate_line(const Track &t, const char *title, const b::Estimate &e) {
  // An explicit suffix wins, even an empty one; only a null one falls back to the choice by
  // bitstring. A restart track can thus say " (Rows)" where the default would be " (bit string)".
  const char *suffix = t.suffix != nullptr ? t.suffix : t.bitstring ? " (bit string)" : "";
  return format("\t%s%s = %f / %d bit(s)\n", title, suffix, e.entropy, t.bits);
}

// Whether the local predictor bound raised the estimate above the global one: the
// estimate holds it only then.
bool local_counts(const b::Estimate &e) { return figure(e, "p_local") > 0; }

// Gives the one-line form. Measured values use %.17g, enough digits to read the same double back,
// and counts use %.0f because figures are stored as doubles. A name without a layout gives an
// empty string, which adds nothing to the text being joined.
std::string figures_line(const Track &t, const b::Estimate &e) {
  const char *p = prefix(t);
  const std::string name = e.name;
  if (name == "mcv")
    return format("%s MCV Estimate: mode = %.0f, p-hat = %.17g, p_u = %.17g\n", p, figure(e, "mode"),
                  figure(e, "p_hat"), figure(e, "p_u"));
  if (name == "collision" || name == "compression")
    return format("%s %s Estimate: X-bar = %.17g, sigma-hat = %.17g, p = %.17g\n", p,
                  name == "collision" ? "Collision" : "Compression", figure(e, "x_bar"),
                  figure(e, "sigma_hat"), figure(e, "p"));
  if (name == "markov")
    return format(
        "%s Markov Estimate: P_0 = %.17g, P_1 = %.17g, P_0,0 = %.17g, P_0,1 = %.17g, P_1,0 = %.17g, "
        "P_1,1 = %.17g, p_max = %.17g\n",
        p, figure(e, "p_0"), figure(e, "p_1"), figure(e, "p_00"), figure(e, "p_01"), figure(e, "p_10"),
        figure(e, "p_11"), figure(e, "p_max"));
  if (name == "t_tuple")
    return format("%s t-Tuple Estimate: t = %.0f, p-hat_max = %.17g, p_u = %.17g\n", p, figure(e, "t"),
                  figure(e, "p_hat_max"), figure(e, "p_u"));
  if (name == "lrs")
    return format("%s LRS Estimate: u = %.0f, v = %.0f, p-hat = %.17g, p_u = %.17g\n", p, figure(e, "u"),
                  figure(e, "v"), figure(e, "p_hat"), figure(e, "p_u"));
  if (const Predictor *pr = predictor(e.name.c_str())) {
    // The run length r is shown in both forms; the value of Plocal appears only when it is above
    // 0.
    std::string local = local_counts(e)
                            ? format("Plocal = %.17g (r = %.0f)", figure(e, "p_local"), figure(e, "r"))
                            : format("Plocal can't affect result (r = %.0f)", figure(e, "r"));
    return format("%s %s Prediction Estimate: N = %.0f, Pglobal' = %.17g (C = %.0f) %s\n", p, pr->label,
                  figure(e, "n"), figure(e, "p_global_upper"), figure(e, "c"), local.c_str());
  }
  return "";
}

// Takes the name from the caller's list rather than from an estimate; one without a title is
// printed as "?" instead of failing.
const char *title(const std::string &name) {
  if (name == "mcv") return "Most Common Value Estimate";
  if (name == "collision") return "Collision Test Estimate";
  if (name == "markov") return "Markov Test Estimate";
  if (name == "compression") return "Compression Test Estimate";
  if (name == "t_tuple") return "T-Tuple Test Estimate";
  if (name == "lrs") return "LRS Test Estimate";
  if (const Predictor *p = predictor(name.c_str())) return p->title;
  return "?";
}

}  // namespace

// Builds the block in two steps: the branch for the estimator fills key and value pairs, then one
// loop puts the same lead before each. The min-entropy line is added last for every estimator,
// even when no branch matched and there are no pairs.
std::string figure_block(const Track &t, const b::Estimate &e) {
  const std::string name = e.name;
  std::string head;
  std::vector<std::pair<std::string, std::string>> lines;
  auto num = [](double v) { return format("%.17g", v); };
  auto whole = [](double v) { return format("%.0f", v); };
  if (name == "mcv") {
    head = "Most Common Value";
    lines = {{"Mode count", whole(figure(e, "mode"))},
             {"p-hat", num(figure(e, "p_hat"))},
             {"p_u", num(figure(e, "p_u"))}};
  } else if (name == "collision" || name == "compression") {
    const bool collision = name == "collision";
    head = collision ? "Collision" : "Compression";
    // Collision puts two lines of its own first; the insert after it appends the three that both
    // estimators share, so it must not replace the list.
    if (collision) lines = {{"v", whole(figure(e, "v"))}, {"Sum t_i", whole(figure(e, "sum_t"))}};
    lines.insert(lines.end(), {{"X-bar", num(figure(e, "x_bar"))},
                               {"sigma-hat", num(figure(e, "sigma_hat"))},
                               {"X-bar'", num(figure(e, "x_bar_prime"))}});
    // The search for p ends at the uniform bound when the statistic lies above
    // what any bias gives; an empty value marks the line that says so.
    const bool found = collision ? figure(e, "p") > 0.5 : figure(e, "p") > 1.0 / 64;
    // The comparison is strict, so a p equal to the bound counts as not found. For compression the
    // bound is 1/64 = 0.015625: a p of 0.02 gives "Found p.", and a p of 0.015625 gives the other
    // line.
    lines.emplace_back(found ? "Found p." : "Could not find p. Proceeding with the lower bound for p.", "");
    lines.emplace_back("p", num(figure(e, "p")));
  } else if (name == "markov") {
    head = "Markov";
    lines = {{"P_0", num(figure(e, "p_0"))},        {"P_1", num(figure(e, "p_1"))},
             {"P_{0,0}", num(figure(e, "p_00"))},   {"P_{0,1}", num(figure(e, "p_01"))},
             {"P_{1,0}", num(figure(e, "p_10"))},   {"P_{1,1}", num(figure(e, "p_11"))},
             {"p-hat_max", num(figure(e, "p_max"))}};
  } else if (name == "t_tuple") {
    head = "t-Tuple";
    lines = {{"t", whole(figure(e, "t"))},
             {"p-hat_max", num(figure(e, "p_hat_max"))},
             {"p_u", num(figure(e, "p_u"))}};
  } else if (name == "lrs") {
    head = "LRS";
    lines = {{"u", whole(figure(e, "u"))},
             {"v", whole(figure(e, "v"))},
             {"p-hat", num(figure(e, "p_hat"))},
             {"p_u", num(figure(e, "p_u"))}};
  } else if (const Predictor *p = predictor(name.c_str())) {
    head = std::string(p->label) + " Prediction";
    lines = {{"C", whole(figure(e, "c"))},
             {"r", whole(figure(e, "r"))},
             {"N", whole(figure(e, "n"))},
             {"P_global", num(figure(e, "p_global"))},
             {"P_global'", num(figure(e, "p_global_upper"))}};
  }
  std::string text;
  const std::string lead = std::string(prefix(t)) + " " + head + " Estimate: ";
  // A pair such as "t" and "12" on a literal track becomes "Literal t-Tuple Estimate: t = 12". A
  // pair with an empty value prints its key alone, without the equals sign.
  for (const auto &[key, value] : lines) text += lead + key + (value.empty() ? "" : " = " + value) + "\n";
  if (predictor(name.c_str()) != nullptr)
    text += local_counts(e) ? lead + "P_local = " + format("%.17g", figure(e, "p_local")) + "\n"
                            : lead + "P_local can't change the result.\n";
  text += lead + "min entropy = " + format("%.17g", e.entropy) + "\n";
  return text;
}

// The result points into the vector, so it is valid only while that vector lives and is not
// changed. The first match is returned if a name occurs twice.
const b::Estimate *find(const Estimates &estimates, const char *name) {
  for (const b::Estimate &e : estimates)
    if (e.name == name) return &e;
  return nullptr;
}

// A missing figure and a true zero look the same to the caller. local_counts builds on this:
// without a p_local figure, the local bound is reported as having no effect.
double figure(const b::Estimate &e, const char *name) {
  for (const auto &[key, value] : e.figures)
    if (key == name) return value;
  return 0;
}

// 0 and negative levels count as kLine too; 2 gives kBlock, and 3 or more gives kNone.
Figures figures_at(int verbose) {
  return verbose <= 1 ? Figures::kLine : verbose == 2 ? Figures::kBlock : Figures::kNone;
}

// Every track must have its estimates pointer set, since it is dereferenced without a check. Names
// are printed in the order given, with one exception for the tuple pair.
std::string group_lines(const std::vector<Track> &tracks, const std::vector<const char *> &names,
                        bool tuple_figures_first, Figures figures) {
  auto figure_text = [figures](const Track &t, const b::Estimate &e) {
    return figures == Figures::kLine    ? figures_line(t, e)
           : figures == Figures::kBlock ? figure_block(t, e)
                                        : std::string();
  };
  std::string text;
  // Recognised by a list of exactly two names that starts with t_tuple; the second is not looked
  // at and is taken to be lrs. Any other list, such as lrs before t_tuple, goes through the plain
  // loop at the end.
  const bool tuples = names.size() == 2 && std::strcmp(names[0], "t_tuple") == 0;
  if (tuples) {
    // Each track's t-tuple and LRS figures with its t-tuple estimate (or every
    // track's figures, then the t-tuple estimates), then the LRS estimates.
    for (const Track &t : tracks) {
      const b::Estimate *tuple = find(*t.estimates, "t_tuple");
      const b::Estimate *lrs = find(*t.estimates, "lrs");
      if (tuple != nullptr && tuple->applies) text += figure_text(t, *tuple);
      if (lrs != nullptr && lrs->applies) text += figure_text(t, *lrs);
      // With tracks A and B and the flag off, the order is A's figures, A's t-tuple estimate, B's
      // figures, B's t-tuple estimate. With it on, this line is skipped and both estimates wait
      // for the next loop.
      if (!tuple_figures_first && tuple != nullptr && tuple->applies)
        text += estimate_line(t, title("t_tuple"), *tuple);
    }
    // Adds text only when tuple_figures_first is set; otherwise these lines are already in place.
    for (const Track &t : tracks) {
      const b::Estimate *tuple = find(*t.estimates, "t_tuple");
      if (tuple_figures_first && tuple != nullptr && tuple->applies)
        text += estimate_line(t, title("t_tuple"), *tuple);
    }
    // The LRS estimates close the group in both orders, so they need a pass of their own.
    for (const Track &t : tracks) {
      const b::Estimate *lrs = find(*t.estimates, "lrs");
      if (lrs != nullptr && lrs->applies) text += estimate_line(t, title("lrs"), *lrs);
    }
    return text;
  }
  // Estimators are the outer loop, so the tracks' results for one estimator stand next to each
  // other.
  for (const char *name : names) {
    for (const Track &t : tracks) {
      const b::Estimate *e = find(*t.estimates, name);
      if (e == nullptr || !e->applies) continue;
      text += figure_text(t, *e);
      text += estimate_line(t, title(name), *e);
    }
  }
  return text;
}

std::string figure_lines(const std::vector<Track> &tracks) {
  std::string text;
  // This list fixes the order of the output. The name lrs is kept in its place but skipped, as its
  // block is written along with t_tuple's.
  for (const char *name : {"mcv", "collision", "markov", "compression", "t_tuple", "lrs", "multi_mcw", "lag",
                           "multi_mmc", "lz78y"}) {
    // The reference tool gives each track's tuple figures together.
    if (std::strcmp(name, "lrs") == 0) continue;
    for (const Track &t : tracks) {
      const b::Estimate *e = find(*t.estimates, name);
      if (e != nullptr && e->applies) text += figure_block(t, *e);
      // Stands outside the check on e, so a track without an applicable t-tuple estimate still
      // gets its LRS block.
      if (std::strcmp(name, "t_tuple") == 0) {
        const b::Estimate *lrs = find(*t.estimates, "lrs");
        if (lrs != nullptr && lrs->applies) text += figure_block(t, *lrs);
      }
    }
  }
  return text;
}

// Merges the two lists by estimator, so one test case can carry both entropies under different
// keys. The order comes from the table below, not from the order of either list.
Json::Array estimator_cases(const Estimates *original, const Estimates *bitstring) {
  Json::Array cases;
  struct Case {
    const char *name;
    const char *desc;
    const char *bitstring_key;
    const char *original_key;
  };
  // The two tuple estimators have result keys of their own; the other eight share hBitstring and
  // hOriginal.
  static const Case kCases[] = {
      {"mcv", "Most Common Value", "hBitstring", "hOriginal"},
      {"collision", "Collision Test (for bit strings only)", "hBitstring", "hOriginal"},
      {"markov", "Markov Test (for bit strings only)", "hBitstring", "hOriginal"},
      {"compression", "Compression Test (for bit strings only)", "hBitstring", "hOriginal"},
      {"t_tuple", "T-Tuple Test", "binTTupleRes", "tTupleRes"},
      {"lrs", "LRS Test", "binLrsRes", "lrsRes"},
      {"multi_mcw", "Multi Most Common in Window Test", "hBitstring", "hOriginal"},
      {"lag", "Lag Prediction Test", "hBitstring", "hOriginal"},
      {"multi_mmc", "Multi Markov Model with Counting Test (MultiMMC)", "hBitstring", "hOriginal"},
      {"lz78y", "LZ78Y Test", "hBitstring", "hOriginal"},
  };
  for (const Case &c : kCases) {
    Json one;
    one["testCaseDesc"] = c.desc;
    const b::Estimate *bs = bitstring != nullptr ? find(*bitstring, c.name) : nullptr;
    const b::Estimate *lit = original != nullptr ? find(*original, c.name) : nullptr;
    // A case is left out only when neither list has the estimator. One that is present but does
    // not apply keeps its case, with the description and no entropy, so readers must allow for
    // missing keys.
    if (bs == nullptr && lit == nullptr) continue;
    if (bs != nullptr && bs->applies) one[c.bitstring_key] = bs->entropy;
    if (lit != nullptr && lit->applies) one[c.original_key] = lit->entropy;
    if (std::strcmp(c.name, "mcv") == 0) {
      // Cannot be null, because the check above has made sure that one of the two exists. The
      // original symbols' figures are preferred, and the bit string's are used only when there is
      // no original list entry.
      const b::Estimate *m = lit != nullptr ? lit : bs;
      one["mcvEstimateMode"] = figure(*m, "mode");
      one["mcvEstimatePHat"] = figure(*m, "p_hat");
      one["mcvEstimatePU"] = figure(*m, "p_u");
    }
    cases.emplace_back(std::move(one));
  }
  return cases;
}

}  // namespace sp800_90b_tool
