// SPDX-License-Identifier: Apache-2.0
#include "assessment/sp800_90b_plots.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace fipsctl {
namespace {

namespace b = sp800_90b;

constexpr std::size_t kAutocorrelationLags = 32;
// Uncorrelated samples keep their autocorrelation within 2/sqrt(N) of 0 at about
// 95% of lags: a spike inside that band is noise, not dependence.
constexpr double kBandWidth = 2;
// Room above the tallest bar and around the largest correlation, so neither
// touches the frame.
constexpr double kHeadroom = 1.15;

constexpr const char *kSampleColour = "#4477aa";
constexpr const char *kOutsideColour = "#ee6677";

// Every figure the script names, in a form gnuplot reads back exactly enough.
std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", v);
  return text;
}

// The correlation of the samples with themselves `lag` samples later.
double autocorrelation(const b::Symbols &x, std::size_t lag) {
  if (x.size() <= lag + 1) return 0;
  double mean = 0;
  for (std::uint8_t v : x) mean += v;
  mean /= static_cast<double>(x.size());
  double var = 0, cov = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    var += (x[i] - mean) * (x[i] - mean);
    if (i + lag < x.size()) cov += (x[i] - mean) * (x[i + lag] - mean);
  }
  return var > 0 ? cov / var : 0;
}

// --- the histogram -----------------------------------------------------------

std::vector<std::size_t> value_counts(const b::Samples &s) {
  std::vector<std::size_t> counts(static_cast<std::size_t>(s.alphabet()), 0);
  for (std::uint8_t v : s.symbols) ++counts[v];
  return counts;
}

std::string histogram_data(const std::vector<std::size_t> &counts) {
  std::string text;
  for (std::size_t v = 0; v < counts.size(); ++v)
    text += std::to_string(v) + " " + std::to_string(counts[v]) + "\n";
  return text;
}

// From 0, with the count each value would have if every value came as often: a
// narrow axis around the counts makes the noise of a good source look like bias.
std::string histogram_script(const std::vector<std::size_t> &counts, std::size_t samples) {
  const std::size_t values = counts.size();
  const double expected = static_cast<double>(samples) / static_cast<double>(values);
  const double top = std::max(static_cast<double>(*std::max_element(counts.begin(), counts.end())), expected);
  const std::size_t step = values > 16 ? values / 8 : 1;
  std::string gp = "\nexpected = " + number(expected) + "\n";
  gp += "set output 'histogram.svg'\nset title sprintf(\"Sample histogram: " + std::to_string(samples) +
        " samples of " + std::to_string(values) +
        " possible values\\nexpected: %g of each, were every value as likely\", expected)\n";
  gp += "set xlabel 'sample value'\nset ylabel 'count'\nset grid ytics\n";
  gp += "set xrange [-0.5:" + number(static_cast<double>(values) - 0.5) + "]\n";
  gp += "set xtics 0," + std::to_string(step) + "\n";
  if ((values - 1) % step != 0)
    gp += "set xtics add ('" + std::to_string(values - 1) + "' " + std::to_string(values - 1) + ")\n";
  gp += "set yrange [0:" + number(std::ceil(top * kHeadroom)) + "]\n";
  gp += "set boxwidth " + std::string(values > 16 ? "1" : "0.6") + " absolute\n";
  gp += std::string("plot 'histogram.dat' using 1:2 with boxes lc rgb '") + kSampleColour +
        "' title 'count', \\\n  expected with lines dt 2 lw 2 lc rgb 'black' title 'expected'\n";
  return gp;
}

// --- the autocorrelation -----------------------------------------------------

std::string autocorrelation_data(const std::vector<double> &r) {
  std::string text;
  for (std::size_t lag = 1; lag <= r.size(); ++lag) {
    char line[64];
    std::snprintf(line, sizeof line, "%zu %.8f\n", lag, r[lag - 1]);
    text += line;
  }
  return text;
}

std::string autocorrelation_script(const std::vector<double> &r, std::size_t samples) {
  const double band = kBandWidth / std::sqrt(static_cast<double>(samples));
  double low = -band, high = band;
  for (double c : r) low = std::min(low, c), high = std::max(high, c);
  const double margin = (high - low) * (kHeadroom - 1);
  std::string gp = "\nband = " + number(band) + "\n";
  gp += "set output 'autocorrelation.svg'\nset title sprintf(\"Autocorrelation of " +
        std::to_string(samples) + " samples at lags 1 to " + std::to_string(r.size()) +
        "\\nuncorrelated samples stay within ±2/√N = ±%.6f at 95%% of lags\", band)\n";
  gp += "set xlabel 'lag'\nset ylabel 'correlation'\nset grid ytics\nset xzeroaxis lt -1\n";
  gp += "set xrange [0:" + std::to_string(r.size() + 1) + "]\nset xtics 0,4\nset mxtics 4\n";
  gp += "set yrange [" + number(low - margin) + ":" + number(high + margin) + "]\n";
  gp += "plot '+' using 1:(-band):(band) with filledcurves lc rgb '#dddddd' title '±2/√N', \\\n";
  gp += std::string(
            "  'autocorrelation.dat' using 1:(abs($2) <= band ? $2 : NaN) with impulses lw 3 lc rgb '") +
        kSampleColour + "' title 'inside', \\\n";
  gp +=
      std::string("  'autocorrelation.dat' using 1:(abs($2) > band ? $2 : NaN) with impulses lw 3 lc rgb '") +
      kOutsideColour + "' title 'outside'\nunset xzeroaxis\nunset mxtics\n";
  return gp;
}

// --- the estimates -----------------------------------------------------------

// What a bar of the estimates chart shows; the order of its rows is the tables'.
enum class Group { kDoesNotApply, kSamples, kBitString, kTrack, kAssessed };

struct Bar {
  std::string label;
  double value;        // where the bar ends, in bits per sample
  std::string figure;  // what the table says, written at the bar's end
  Group group;
};

std::vector<Bar> estimate_bars(const TrackResults &r) {
  std::vector<Bar> bars;
  const std::string scale = " × " + std::to_string(r.bits);
  if (r.quick)
    bars.push_back(
        {"Most Common Value", r.quick->min_entropy, six_decimals(r.quick->min_entropy), Group::kSamples});
  if (r.non_iid) {
    for (const b::Estimate &e : r.non_iid->original)
      bars.push_back(e.applies
                         ? Bar{estimator_title(e.name), e.entropy, six_decimals(e.entropy), Group::kSamples}
                         : Bar{estimator_title(e.name), 0, "does not apply", Group::kDoesNotApply});
    // The bit string's figures are per bit: drawn in bits per sample, as the
    // assessment compares them, with the table's figure and the factor written.
    for (const b::Estimate &e : r.non_iid->bitstring) {
      const std::string label = std::string(estimator_title(e.name)) + ", bit string";
      bars.push_back(
          e.applies ? Bar{label + scale, e.entropy * r.bits,
                          six_decimals(e.entropy * r.bits) + " (" + six_decimals(e.entropy) + " per bit)",
                          Group::kBitString}
                    : Bar{label, 0, "does not apply", Group::kDoesNotApply});
    }
  }
  if (r.iid) {
    bars.push_back(
        r.iid->iid
            ? Bar{"IID estimate", r.iid->entropy, six_decimals(r.iid->entropy), Group::kTrack}
            : Bar{"IID estimate", 0, "does not apply: the samples fail the IID tests", Group::kDoesNotApply});
  }
  if (r.restart) {
    const b::RestartResult &t = *r.restart;
    bars.push_back({"H_I, given", t.h_initial, six_decimals(t.h_initial), Group::kTrack});
    if (t.sanity_pass) {
      bars.push_back({"H_r, over the rows", t.h_rows, six_decimals(t.h_rows), Group::kTrack});
      bars.push_back({"H_c, over the columns", t.h_columns, six_decimals(t.h_columns), Group::kTrack});
    } else {
      bars.push_back({"H_r and H_c", 0, "not computed: the sanity check fails", Group::kDoesNotApply});
    }
  }
  bars.push_back({"assessed", r.entropy, six_decimals(r.entropy), Group::kAssessed});
  return bars;
}

// Row, bar end, label, figure and group: the group picks the bar's colour.
std::string estimates_data(const std::vector<Bar> &bars) {
  std::string text;
  for (std::size_t i = 0; i < bars.size(); ++i)
    text += std::to_string(i + 1) + " " + six_decimals(bars[i].value) + " \"" + bars[i].label + "\" \"" +
            bars[i].figure + "\" " + std::to_string(static_cast<int>(bars[i].group)) + "\n";
  return text;
}

std::string estimates_script(const TrackResults &r, const std::vector<Bar> &bars) {
  struct Style {
    Group group;
    const char *colour;
    const char *title;
  };
  const std::string scaled = "bit string × " + std::to_string(r.bits);
  const Style styles[] = {{Group::kSamples, kSampleColour, "samples"},
                          {Group::kBitString, "#66ccee", scaled.c_str()},
                          {Group::kTrack, "#228833", r.iid ? "IID track" : "restart tests"},
                          {Group::kAssessed, "#aa3377", "assessed"}};
  auto drawn = [&](Group g) {
    return std::any_of(bars.begin(), bars.end(), [&](const Bar &e) { return e.group == g; });
  };
  const double rows = static_cast<double>(bars.size());
  // A row per estimate, tall enough for its label; the figures need room past the bars.
  std::string gp =
      "\nset terminal svg size 900," + std::to_string(150 + 24 * bars.size()) + " font 'sans-serif,11'\n";
  if (drawn(Group::kBitString)) gp += "bit_string_scale = " + std::to_string(r.bits) + "\n";
  if (r.claim) gp += "claim = " + number(*r.claim) + "\n";
  gp += "set output 'estimates.svg'\nset title 'Min-entropy estimates" +
        (r.claim ? " against the claim of " + six_decimals(*r.claim) + " bits per sample" : std::string()) +
        "'\n";
  gp += "set xlabel 'min-entropy, bits per sample" +
        (drawn(Group::kBitString) ? " (bit-string estimates: bits per bit × " + std::to_string(r.bits) + ")"
                                  : std::string()) +
        "'\n";
  gp += "unset ylabel\nset grid xtics noytics\nunset mxtics\n";
  gp += "set xrange [0:" + number(r.bits * 1.45) + "]\n";
  gp += "set xtics 0," +
        std::string(r.bits == 1   ? "0.1"
                    : r.bits <= 3 ? "0.5"
                                  : "1") +
        "," + std::to_string(r.bits) + "\n";
  // Reversed, so the rows read top down in the tables' order.
  gp += "set yrange [" + number(rows + 0.6) + ":0.4]\nset ytics nomirror scale 0\n";
  gp += "set style textbox opaque noborder\n";
  if (r.claim)
    gp += "$claim << EOD\n" + number(*r.claim) + " 0.4\n" + number(*r.claim) + " " + number(rows + 0.6) +
          "\nEOD\n";
  gp += "plot ";
  for (const Style &style : styles) {
    if (!drawn(style.group)) continue;
    gp += "'estimates.dat' using ($5 == " + std::to_string(static_cast<int>(style.group)) +
          " ? $2 : NaN):1:(0):2:($1 - 0.35):($1 + 0.35) with boxxyerror lc rgb '" + style.colour +
          "' title '" + style.title + "', \\\n  ";
  }
  if (r.claim) gp += "$claim using 1:2 with lines dt 2 lw 2 lc rgb 'black' title 'claim', \\\n  ";
  // Last, so that a figure stays readable where the claim's line crosses it.
  gp += "'estimates.dat' using 2:1:4:ytic(3) with labels left offset 0.5,0 boxed font ',10' notitle\n";
  return gp;
}

}  // namespace

std::vector<PlotFile> plot_files(const TrackResults &r, const b::Samples &s) {
  const std::size_t samples = s.symbols.size();
  const std::vector<std::size_t> counts = value_counts(s);
  std::vector<double> correlation;
  for (std::size_t lag = 1; lag <= kAutocorrelationLags; ++lag)
    correlation.push_back(autocorrelation(s.symbols, lag));
  const std::vector<Bar> bars = estimate_bars(r);
  const std::string script =
      "set encoding utf8\nset terminal svg size 800,450 font 'sans-serif,12'\n"
      "set key outside right top vertical Left reverse\nset style fill solid 0.8 noborder\n" +
      histogram_script(counts, samples) + autocorrelation_script(correlation, samples) +
      estimates_script(r, bars);
  return {{"histogram.dat", histogram_data(counts)},
          {"autocorrelation.dat", autocorrelation_data(correlation)},
          {"estimates.dat", estimates_data(bars)},
          {"plots.gp", script}};
}

}  // namespace fipsctl
