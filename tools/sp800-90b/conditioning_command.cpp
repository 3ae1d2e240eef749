// SPDX-License-Identifier: Apache-2.0
// sp800-90b conditioning: the entropy of a conditioning component's output, for a
// vetted (-v) or non-vetted (-n, with h') function.
#include <getopt.h>

#include <string>
#include <vector>

#include "commands.h"
#include "options.h"
#include "reference_json.h"
#include "sp800_90b/conditioning.h"
#include "tool_output.h"
#include "usage.h"

namespace sp800_90b_tool {
namespace {

namespace b = fipsctl::sp800_90b;

// Turns the command's options and positional numbers into one ConditioningInput, has b::condition
// evaluate it once, and reports the result as text and, with -o, as JSON. Every argument is
// checked before anything is computed: a bad one is described through fail and the command ends
// with usage_error's status, so no partial report appears. The -v and -n choice runs through the
// whole command, setting how many arguments are expected, whether h' is filled in and which h_out
// lines are printed. closeness_text extends the output entropy line by one clause for a bound the
// output is close to and leaves it unchanged otherwise.
void closeness_text(std::string &line, const char *bound, const b::Closeness &c) {
  if (!c.close) return;
  line += std::string("; Close to ") + bound + " (epsilon = 2^(" + b::figure_text(c.log2_epsilon) + "))";
}

}  // namespace

int conditioning_command(int argc, char **argv) {
  // getopt keeps its position in a global, so the scan is restarted at 1, just after the
  // subcommand's name in argv[0]. With opterr at 0 getopt prints nothing itself and the default
  // case words the message.
  optind = 1;
  opterr = 0;
  bool vetted = true;
  bool quiet = false;
  std::string json;
  int c = 0;
  while ((c = getopt(argc, argv, "vnqo:")) != -1) {
    switch (c) {
      case 'v':
        vetted = true;
        break;
      case 'n':
        vetted = false;
        break;
      case 'q':
        quiet = true;
        break;
      case 'o':
        json = optarg;
        break;
      default:
        fail(std::string("unknown option or missing argument: -") + static_cast<char>(optopt));
        return usage_error(kConditioningUsage);
    }
  }
  const std::vector<std::string> args(argv + optind, argv + argc);
  // The last of -v and -n wins, and only then is the count known: n_in, n_out, nw and h_in, plus
  // h' when non-vetted. Indexing args[0] to args[4] below relies on this check.
  if (args.size() != (vetted ? 4U : 5U)) return usage_error(kConditioningUsage);
  b::ConditioningInput in;
  const char *const kNames[] = {"n_in", "n_out", "nw"};
  // Parallel to kNames: entry k is both the field filled from args[k] and the one named in the
  // message, so the two orders must stay equal.
  unsigned long *const kFields[] = {&in.n_in, &in.n_out, &in.nw};
  // 2 x n_in bits of precision must stay a size MPFR takes.
  constexpr unsigned long kMostBits = 1UL << 30;
  for (int k = 0; k < 3; ++k) {
    if (!parse_count(args[static_cast<std::size_t>(k)], 0, kMostBits, *kFields[k])) {
      fail(std::string(kNames[k]) + " must be a whole number, at most " + std::to_string(kMostBits));
      return usage_error(kConditioningUsage);
    }
  }
  if (!b::read_figure(args[3], in.h_in)) {
    fail("h_in must be a number");
    return usage_error(kConditioningUsage);
  }
  if (!vetted) {
    long double h = 0;
    if (!b::read_figure(args[4], h)) {
      fail("h' must be a number");
      return usage_error(kConditioningUsage);
    }
    // Set only for -n; whether it holds a value later decides if h' is printed and h_p written.
    in.h_prime = h;
  }
  // Runs once all the fields are set, so it can judge them together; an empty answer means there
  // is nothing to object to.
  if (const std::string problem = b::conditioning_problem(in); !problem.empty()) {
    fail(problem);
    return usage_error(kConditioningUsage);
  }
  if (!quiet) {
    // The width shown is effective_width's answer, not nw as typed; the JSON below uses the same
    // one.
    out("n_in = %lu\nn_out = %lu\nnw = %lu\nh_in = %s\n", in.n_in, in.n_out, b::effective_width(in),
        b::figure_text(in.h_in).c_str());
    if (in.h_prime) out("h' = %s\n", b::figure_text(*in.h_prime).c_str());
  }
  const b::ConditioningResult r = b::condition(in);
  // Printed even with -q, which silences only the blocks around it.
  out("Attempting to compute entropy with %lu bits of precision.\n", r.precision);
  if (!quiet) {
    std::string line = "Output_Entropy(*) = " + b::figure_text(r.output_entropy);
    closeness_text(line, "n_out", r.to_n_out);
    closeness_text(line, "nw", r.to_nw);
    closeness_text(line, "h_in", r.to_h_in);
    out("%s\n", line.c_str());
    if (vetted) {
      out("(Vetted) h_out = %s\n", b::figure_text(r.h_out).c_str());
      if (r.epsilon_shown) {
        out("epsilon = 2^(%s)", b::figure_text(r.log2_epsilon).c_str());
        if (r.full_entropy)
          out(": FIPS 140-3 IG D.K Resolution 19 Full Entropy if the conditioning component security "
              "strength "
              "is >= %lu",
              in.n_out);
        // Ends the epsilon line whether or not the full entropy remark was added to it.
        out("\n");
      }
    } else {
      out("0.999 * n_out = %s\nh' * n_out = %s\n(Non-vetted) h_out = %s\n",
          b::figure_text(r.n_out_bound).c_str(), b::figure_text(r.h_prime_bound).c_str(),
          b::figure_text(r.h_out).c_str());
    }
  }
  if (!json.empty()) {
    Json one;
    one["testCaseDesc"] = "Overall";
    // Counts up to 2^30 are exact in a double, while the long double entropies are narrowed here.
    one["n_in"] = static_cast<double>(in.n_in);
    one["n_out"] = static_cast<double>(in.n_out);
    one["nw"] = static_cast<double>(b::effective_width(in));
    one["h_in"] = static_cast<double>(in.h_in);
    one["h_out"] = static_cast<double>(r.h_out);
    if (in.h_prime) one["h_p"] = static_cast<double>(*in.h_prime);
    if (!write_json(json, document(command_line(argc, argv), "Conditioning", false, {one}))) return kError;
  }
  return output_flushed() ? kDone : kError;
}

}  // namespace sp800_90b_tool
