// SPDX-License-Identifier: Apache-2.0
// fipsctl selftest: the power-up sequence a unit runs before it offers service.
// Each test runs in turn and reports its verdict and time; the first failure
// puts the unit into the error mode, as the appliance does, unless the operator
// asked only for the report. --break makes one test fail on purpose, so the
// failure path can be seen end to end.
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fips/fips.h"
#include "frame/tool.h"
#include "frame/unit_state.h"
#include "input/openssl_input.h"
#include "output/json_writer.h"
#include "output/library_output.h"
#include "output/progress.h"
#include "output/unit_activity.h"
#include "sim/sim.h"
#include "util/fixed_paths.h"
#include "util/openssl_ptr.h"

namespace fipsctl {
namespace {

constexpr int kRsaBits = 2048;
using fips::kKernelImage;
using fips::kRootImage;

enum class Verdict { kPass, kSkip, kFail, kNotRun };

const char *verdict_name(Verdict v) {
  switch (v) {
    case Verdict::kPass:
      return "pass";
    case Verdict::kSkip:
      return "skip";
    case Verdict::kFail:
      return "FAIL";
    default:
      return "not run";
  }
}

struct Outcome {
  Verdict verdict = Verdict::kNotRun;
  std::string detail;
  double seconds = 0;
};

struct Options {
  std::string broken;
  bool no_error_mode = false;
  int rng_flag = 0;
  std::string key_file;
  std::string dh_params;
  std::string dh_value;
};

// What the tests are given, prepared before the sequence so that only the tests are timed.
struct Inputs {
  sim::Flags flags;
  fips::UniquePtr<RSA> key;
  std::string key_source;
  fips::UniquePtr<DH> group;
  fips::UniquePtr<BIGNUM> y;
  std::string group_source;
};

struct Test {
  const char *name;   // as --break names it
  const char *title;  // the error mode's text names the test by it
  int reason;         // the error mode's reason when it fails
  std::function<Outcome(Inputs &, bool broken)> run;
};

// Ends a failure made on purpose once its test is over. The failure lives in
// this process only, so nothing of the unit needs putting back, whatever stops the run.
class Undo {
 public:
  explicit Undo(std::function<void()> undo) : undo_(std::move(undo)) {}
  ~Undo() { undo_(); }
  Undo(const Undo &) = delete;
  Undo &operator=(const Undo &) = delete;

 private:
  std::function<void()> undo_;
};

// Broken: the random device's generator test fails, as a faulty generator's would.
Outcome rng_test(Inputs &, bool broken, int flag) {
  sim::fail_rng_tests_here(broken);
  const Undo restore([] { sim::fail_rng_tests_here(false); });
  announce_token_wait();
  const LogMarks marks;
  if (fips_rng_test(flag) == 1) return {Verdict::kPass, "token output, seed generation and generator test"};
  if (broken) return {Verdict::kFail, "the random device's generator test was made to fail"};
  // The generator test is the last step and is recorded as an effect; without
  // it, an earlier step stopped the test.
  for (const std::string &effect : new_effects(marks)) {
    if (effect.find("(generator test)") != std::string::npos)
      return {Verdict::kFail, "the random device's generator test failed"};
  }
  if (is_fips_entropy_token_enabled() == FIPS_ENTROPY_TOKEN_REQUIRED)
    return {Verdict::kFail, "the entropy token's output failed its repetition count test"};
  return {Verdict::kFail, "the unit's /dev/urandom cannot be opened"};
}

// Broken: the check is handed the root file system image with one byte changed;
// the file itself is only read.
Outcome firmware_check(Inputs &, bool broken) {
  if (broken) sim::change_image_view(kRootImage);
  const Undo restore([] { sim::change_image_view(""); });
  if (fips_check_firmware(0) == 1)
    return {Verdict::kPass, std::string(kRootImage) + " and " + kKernelImage + " match their signatures"};
  return {Verdict::kFail, broken
                              ? std::string("the check was handed ") + kRootImage + " with one byte changed"
                              : "an installed image does not match its signature"};
}

// Broken: the check's own forced failure, which it applies once the seal is read.
Outcome config_check(Inputs &in, bool broken) {
  const int result = fips_check_vpn_cfg(broken ? 1 : 0);
  if (in.flags.fips_cc == 0) return {Verdict::kSkip, "FIPS-CC mode off: not checked"};
  const std::string tree = fips::kConfigTree;
  if (result == 1) return {Verdict::kPass, tree + " matches its seal"};
  if (result == 0)
    return {Verdict::kFail, broken ? "failure forced by the check" : tree + " does not match its seal"};
  return {Verdict::kFail, "cannot check " + tree + ": " + seal_check_problem()};
}

// A copy of the key whose private exponent no longer belongs to its modulus.
fips::UniquePtr<RSA> mismatched(const RSA *key) {
  const BIGNUM *n = nullptr;
  const BIGNUM *e = nullptr;
  const BIGNUM *d = nullptr;
  RSA_get0_key(key, &n, &e, &d);
  fips::UniquePtr<RSA> copy(RSA_new());
  fips::UniquePtr<BIGNUM> n2(BN_dup(n));
  fips::UniquePtr<BIGNUM> e2(BN_dup(e));
  fips::UniquePtr<BIGNUM> d2(BN_dup(d));
  if (!copy || !n2 || !e2 || !d2) return nullptr;
  // Without its factors the key is used through d alone, so the change counts.
  if ((BN_is_bit_set(d2.get(), 1) ? BN_clear_bit(d2.get(), 1) : BN_set_bit(d2.get(), 1)) != 1) return nullptr;
  if (RSA_set0_key(copy.get(), n2.get(), e2.get(), d2.get()) != 1) return nullptr;
  // The key owns the three numbers now.
  static_cast<void>(n2.release());
  static_cast<void>(e2.release());
  static_cast<void>(d2.release());
  return copy;
}

Outcome rsa_test(Inputs &in, bool broken) {
  fips::UniquePtr<RSA> wrong;
  if (broken && !(wrong = mismatched(in.key.get()))) return {Verdict::kFail, "cannot make a mismatched key"};
  const int result = fips_rsa_consistency_test(broken ? wrong.get() : in.key.get());
  if (in.flags.fips_mode == 0) return {Verdict::kSkip, "FIPS mode off: not run"};
  if (result == 1) return {Verdict::kPass, "the two halves of " + in.key_source + " belong together"};
  return {Verdict::kFail, broken ? "the private half of " + in.key_source + " was changed for the test"
                                 : "the two halves of " + in.key_source + " do not belong together"};
}

// Broken: p - 1, the value of order two that a small-subgroup attack sends.
Outcome dh_check(Inputs &in, bool broken) {
  fips::UniquePtr<BIGNUM> y(BN_dup(in.y.get()));
  const BIGNUM *p = nullptr;
  DH_get0_pqg(in.group.get(), &p, nullptr, nullptr);
  if (!y || (broken && (p == nullptr || BN_sub(y.get(), p, BN_value_one()) != 1)))
    return {Verdict::kFail, "cannot prepare the public value"};
  if (fips_check_dh_public_key(in.group.get(), y.get()) == 1)
    return {Verdict::kPass, "the value lies in the prime-order subgroup of " + in.group_source};
  return {Verdict::kFail,
          broken ? "p - 1 was offered as the public value" : "the value is rejected for " + in.group_source};
}

std::vector<Test> power_up_tests(const Options &options) {
  int flag = options.rng_flag;
  return {
      {"rng", "RNG self-test", FIPS_ERROR_REASON_SELF_TEST,
       [flag](Inputs &in, bool broken) { return rng_test(in, broken, flag); }},
      {"firmware", "firmware integrity check", FIPS_ERROR_REASON_SELF_TEST, firmware_check},
      {"config", "configuration file check", FIPS_ERROR_REASON_CONFIGURE_FILE, config_check},
      {"rsa", "RSA key-pair consistency test", FIPS_ERROR_REASON_SELF_TEST, rsa_test},
      {"dh", "DH public value check", FIPS_ERROR_REASON_SELF_TEST, dh_check},
  };
}

fips::UniquePtr<RSA> generate_key() {
  fips::UniquePtr<RSA> key(RSA_new());
  fips::UniquePtr<BIGNUM> e(BN_new());
  if (!key || !e || BN_set_word(e.get(), RSA_F4) != 1) return nullptr;
  if (RSA_generate_key_ex(key.get(), kRsaBits, e.get(), nullptr) != 1) return nullptr;
  return key;
}

// The 2048-bit MODP group of RFC 3526, a safe-prime group.
fips::UniquePtr<DH> builtin_group() {
  fips::UniquePtr<DH> group(DH_new());
  fips::UniquePtr<BIGNUM> p(BN_get_rfc3526_prime_2048(nullptr));
  fips::UniquePtr<BIGNUM> g(BN_new());
  if (!group || !p || !g || BN_set_word(g.get(), 2) != 1) return nullptr;
  if (DH_set0_pqg(group.get(), p.get(), nullptr, g.get()) != 1) return nullptr;
  // The group owns them now.
  static_cast<void>(p.release());
  static_cast<void>(g.release());
  return group;
}

// A fresh public value of the group: a random square modulo p, which every
// safe-prime group's subgroup holds.
fips::UniquePtr<BIGNUM> fresh_value(const DH *group) {
  const BIGNUM *p = nullptr;
  DH_get0_pqg(group, &p, nullptr, nullptr);
  fips::UniquePtr<BIGNUM> h(BN_new());
  fips::UniquePtr<BIGNUM> y(BN_new());
  fips::UniquePtr<BN_CTX> ctx(BN_CTX_new());
  if (p == nullptr || !h || !y || !ctx || BN_rand_range(h.get(), p) != 1) return nullptr;
  if (BN_mod_sqr(y.get(), h.get(), p, ctx.get()) != 1) return nullptr;
  return y;
}

// The inputs, or the exit status of a command that cannot run.
std::optional<int> prepare(const Options &options, Inputs &in) {
  std::optional<sim::Flags> flags = sim::read_flags();
  if (!flags) return fail(sim::platform_failure());
  in.flags = *flags;
  // A unit the error mode shut down runs nothing until it is power-cycled.
  if (unit_shut_down()) return fail("the unit is shut down after the error mode: run fipsctl restart first");
  if (!options.key_file.empty()) {
    in.key = read_rsa_private_key(options.key_file);
    if (!in.key) return kFailure;
    in.key_source = options.key_file;
  } else {
    in.key = generate_key();
    if (!in.key) return fail("cannot generate a key pair for the RSA test");
    in.key_source = "a key pair generated for this run";
  }
  if (!options.dh_params.empty()) {
    in.group = read_dh_params(options.dh_params);
    if (!in.group) return kFailure;
    in.group_source = options.dh_params;
  } else {
    in.group = builtin_group();
    if (!in.group) return fail("cannot build the DH group");
    in.group_source = "the 2048-bit MODP group";
  }
  in.y = options.dh_value.empty() ? fresh_value(in.group.get()) : parse_number(options.dh_value);
  if (!in.y && !options.dh_value.empty()) {
    return fail("--dh-value " + options.dh_value + ": not a decimal number or a hexadecimal one after 0x",
                kUsage);
  }
  if (!in.y) return fail("cannot make a DH public value");
  return std::nullopt;
}

struct Report {
  std::vector<std::pair<const Test *, Outcome>> results;
  const Test *error_mode = nullptr;  // the test whose failure entered the error mode
  double seconds = 0;
};

// `text` and spaces after it up to `width` columns.
std::string padded(const std::string &text, std::size_t width) {
  return text + std::string(text.size() < width ? width - text.size() : 0, ' ');
}

// Seconds with three decimals, right-aligned in `width` columns.
std::string seconds_text(double seconds, int width) {
  char text[32];
  std::snprintf(text, sizeof text, "%*.3f", width, seconds);
  return text;
}

void print_text(const Report &report) {
  constexpr std::size_t kNameColumn = 9;
  constexpr std::size_t kVerdictColumn = 7;
  constexpr int kSecondsColumn = 8;
  int counts[4] = {};
  std::string text;
  for (const auto &[test, outcome] : report.results) {
    ++counts[static_cast<int>(outcome.verdict)];
    text +=
        padded(test->name, kNameColumn) + " " + padded(verdict_name(outcome.verdict), kVerdictColumn) + " ";
    // A test not run has no time: a dash where the time and its unit stand.
    if (outcome.verdict == Verdict::kNotRun)
      text += std::string(kSecondsColumn + 1, ' ') + "-  after an earlier failure\n";
    else
      text += seconds_text(outcome.seconds, kSecondsColumn) + " s  " + outcome.detail + "\n";
  }
  text += std::string("selftest: ") + (counts[static_cast<int>(Verdict::kFail)] == 0 ? "passed" : "FAILED") +
          ": " + std::to_string(counts[static_cast<int>(Verdict::kPass)]) + " passed, " +
          std::to_string(counts[static_cast<int>(Verdict::kSkip)]) + " skipped, " +
          std::to_string(counts[static_cast<int>(Verdict::kFail)]) + " failed, " +
          std::to_string(counts[static_cast<int>(Verdict::kNotRun)]) + " not run in " +
          seconds_text(report.seconds, 0) + " s\n";
  if (report.error_mode != nullptr)
    text += "error mode entered: interfaces down, shutdown recorded (fipsctl restart brings the unit back)\n";
  print(text);
}

void print_json(const Report &report, const Options &options) {
  JsonWriter json;
  int counts[4] = {};
  json.begin_object().key("tests").begin_array();
  for (const auto &[test, outcome] : report.results) {
    ++counts[static_cast<int>(outcome.verdict)];
    json.begin_object()
        .field("name", test->name)
        .field("state", outcome.verdict == Verdict::kSkip     ? "skipped"
                        : outcome.verdict == Verdict::kNotRun ? "not_run"
                                                              : "run")
        .key("pass");
    // Whether it passed only means something for a test that ran.
    if (outcome.verdict == Verdict::kPass || outcome.verdict == Verdict::kFail)
      json.value(outcome.verdict == Verdict::kPass);
    else
      json.null();
    json.field("seconds", outcome.seconds).field("detail", outcome.detail).end_object();
  }
  json.end_array()
      .field("passed", counts[static_cast<int>(Verdict::kPass)])
      .field("skipped", counts[static_cast<int>(Verdict::kSkip)])
      .field("failed", counts[static_cast<int>(Verdict::kFail)])
      .field("not_run", counts[static_cast<int>(Verdict::kNotRun)])
      .field("seconds", report.seconds)
      .key("broken");
  if (options.broken.empty())
    json.null();
  else
    json.value(options.broken);
  json.key("error_mode");
  if (report.error_mode == nullptr) {
    json.null();
  } else {
    json.begin_object()
        .field("reason", report.error_mode->reason)
        .field("reason_name",
               report.error_mode->reason == FIPS_ERROR_REASON_CONFIGURE_FILE ? "configure_file" : "self_test")
        .field("text", std::string(report.error_mode->title) + " failed")
        .end_object();
  }
  json.end_object();
  print(json.text() + "\n");
}

// The line on standard error of a run in which a test failed: the test and what it
// found, or with --no-error-mode perhaps several tests; "" when none failed.
std::string failure_line(const Report &report) {
  std::string names;
  const Outcome *first = nullptr;
  int failed = 0;
  for (const auto &[test, outcome] : report.results) {
    if (outcome.verdict != Verdict::kFail) continue;
    names.append(names.empty() ? "" : ", ").append(test->name);
    if (first == nullptr) first = &outcome;
    ++failed;
  }
  if (failed == 0) return "";
  if (failed > 1) return "selftest: " + std::to_string(failed) + " tests failed: " + names;
  return "selftest: " + names + " failed: " + first->detail +
         (report.error_mode != nullptr ? " (the error mode was entered)" : "");
}

int selftest(const Options &options, bool json) {
  Inputs in;
  if (std::optional<int> status = prepare(options, in)) return *status;
  const std::vector<Test> tests = power_up_tests(options);
  Report report;
  const auto start = std::chrono::steady_clock::now();
  for (const Test &test : tests) {
    Outcome outcome;
    if (report.error_mode == nullptr) {
      Progress progress(std::string("running the ") + test.title);
      // The library's own lines (a failed test's reason) go to standard error.
      LibraryOutputAside aside;
      const auto begun = std::chrono::steady_clock::now();
      outcome = test.run(in, options.broken == test.name);
      outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    }
    const bool failed = outcome.verdict == Verdict::kFail;
    report.results.emplace_back(&test, std::move(outcome));
    if (failed && !options.no_error_mode) {
      report.error_mode = &test;
      LibraryOutputAside aside;
      std::string text = std::string(test.title) + " failed";
      fips_goto_error_mode(test.reason, text.c_str());
    }
  }
  report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!options.broken.empty() && report.results.size() == tests.size()) {
    for (const auto &[test, outcome] : report.results) {
      if (test->name == options.broken && outcome.verdict == Verdict::kSkip)
        fail("--break " + options.broken + " had no effect: the test was not run", kSuccess);
    }
  }
  if (json)
    print_json(report, options);
  else
    print_text(report);
  if (const std::string line = failure_line(report); !line.empty()) return fail(line);
  if (!sim::platform_failure().empty()) return fail(sim::platform_failure());
  return kSuccess;
}

}  // namespace

void add_powerup_sequence(Tool &tool) {
  auto options = std::make_shared<Options>();
  std::vector<std::string> names;
  for (const Test &test : power_up_tests(*options)) names.emplace_back(test.name);
  Command &cmd = tool.command(
      "selftest",
      "Run the power-up self-tests (rng, firmware, config, rsa, dh); the first failure enters the error mode",
      [options, &tool] { return selftest(*options, tool.json()); });
  cmd.summary("Run the power-up self-tests");
  cmd.add_option("--break", options->broken, "Make this test fail on purpose").one_of(names);
  cmd.add_flag("--no-error-mode", options->no_error_mode,
               "Only report a failure, and run the remaining tests");
  cmd.add_option("--rng-flag", options->rng_flag,
                 "Passed to the RNG self-test: 0 or 1 selects the generator test")
      .show_default();
  cmd.add_option("--key", options->key_file,
                 "PEM RSA private key on the unit (default: a key pair generated for the run)")
      .unit_file();
  cmd.add_option("--dh-params", options->dh_params,
                 "PEM DH parameters on the unit (default: the 2048-bit MODP group)")
      .unit_file();
  cmd.add_option("--dh-value", options->dh_value,
                 "Public value to check, decimal or 0x-hexadecimal (default: a fresh one of the group)");
}

}  // namespace fipsctl
