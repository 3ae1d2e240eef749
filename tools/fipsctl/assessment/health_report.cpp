// SPDX-License-Identifier: Apache-2.0
#include "assessment/health_report.h"

#include <cstdio>

#include "output/json_writer.h"

namespace fipsctl {
namespace {

// snprintf ends the text within the 32 bytes, so a number too long for them would be cut to 31
// characters. Returning a std::string copies it out of the local buffer.
std::string fixed(double value, int places) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", places, value);
  return text;
}

const char *verdict(bool pass) { return pass ? "pass" : "fail"; }

// What fails, for the verdict line: "" when nothing does.
std::string failures(const Assessment &a) {
  std::string why;
  // The separator goes in only once something is there: a failed repetition test and a low
  // estimate give "the repetition count test fails; the estimate is below the claim".
  auto add = [&why](bool pass, const char *what) {
    if (pass) return;
    why += (why.empty() ? "" : "; ") + std::string(what);
  };
  add(a.repetition_pass, "the repetition count test fails");
  add(a.apt_pass, "the adaptive proportion test fails");
  add(a.estimate_pass, "the estimate is below the claim");
  return why;
}

}  // namespace

// The verdict line rests on the list from failures, while report_json takes a.pass(). A new check
// has to reach both, or the two outputs will disagree.
std::string report_text(const Assessment &a) {
  const std::string why = failures(a);
  return "samples: " + std::to_string(a.samples) + "\n" +                             //
         "claim: " + fixed(a.claim, 6) + " bits per sample\n" +                       //
         "repetition count test: " + verdict(a.repetition_pass) + " (longest run " +  //
         std::to_string(a.longest_run) + ", cutoff " + std::to_string(a.repetition_cutoff) + ")\n" +
         "adaptive proportion test: " + verdict(a.apt_pass) + " (at most " + std::to_string(a.apt_max_count) +
         " of a window's " + std::to_string(kAptWindow) + " samples equal its first, cutoff " +
         std::to_string(a.apt_cutoff) + " for " + fixed(a.claim, 3) + " bits, " +
         std::to_string(a.apt_windows) + " windows)\n" + "most common value: " + std::to_string(a.max_count) +
         " times, p-hat " + fixed(a.p_hat, 6) + ", upper bound " + fixed(a.p_upper, 6) + "\n" +  //
         "min-entropy estimate: " + fixed(a.min_entropy, 6) + " bits per sample\n" +             //
         "verdict: " + (why.empty() ? "the samples support the claim" : "fail: " + why) + "\n";
}

// The doubles are handed over unrounded, where the text cuts them to six or three decimals. The
// order of the calls is the order of the keys.
std::string report_json(const Assessment &a) {
  JsonWriter json;
  json.begin_object()
      .field("samples", a.samples)
      .field("claim", a.claim)
      .field("repetition_cutoff", a.repetition_cutoff)
      .field("longest_run", a.longest_run)
      .field("repetition_pass", a.repetition_pass)
      .field("apt_window", kAptWindow)
      .field("apt_cutoff", a.apt_cutoff)
      .field("apt_windows", a.apt_windows)
      .field("apt_max_count", a.apt_max_count)
      .field("apt_pass", a.apt_pass)
      .field("max_count", a.max_count)
      .field("p_hat", a.p_hat)
      .field("p_upper", a.p_upper)
      .field("min_entropy", a.min_entropy)
      .field("estimate_pass", a.estimate_pass)
      .field("pass", a.pass())
      .end_object();
  return json.text() + "\n";
}

}  // namespace fipsctl
