// Entropy commands: reading and judging the token's raw output, seeding and
// reseeding the unit's random generators, and the RNG self-tests. A seed is a
// secret: these commands say that one was made and where it came from (from the
// event and effects logs), never what it is.
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "fips/fips.h"
#include "sim/sim.h"
#include "tools/fipsctl/entropy_assessment.h"
#include "tools/fipsctl/tool.h"

namespace fipsctl {
namespace {

constexpr int kTokenRequired = 4;
constexpr int kMaxReadSamples = 1 << 24;
constexpr std::size_t kMaxFileSamples = INT_MAX;
constexpr std::size_t kHexBytesPerLine = 32;
constexpr const char *kEventLog = "sim/events.log";
constexpr const char *kEffectsLog = "sim/effects.log";
constexpr const char *kSeedingEventId = " id=10000038 ";
constexpr const char *kStateFile = "/data/etc/prng_state";

using Bytes = std::vector<unsigned char>;

bool read_samples(const std::string &file, Bytes &samples, std::string &error) {
  std::string path = on_unit(file);
  std::ifstream in(path, std::ios::binary);
  if (path.empty() || !in) {
    error = "cannot read " + file;
    return false;
  }
  samples.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    error = "cannot read " + file;
    return false;
  }
  if (samples.size() > kMaxFileSamples) {
    error = file + " holds more samples than one test takes";
    return false;
  }
  return true;
}

bool write_samples(const std::string &file, const Bytes &samples) {
  std::string path = on_unit(file);
  if (path.empty()) return false;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < samples.size()) {
    ssize_t n = ::write(fd, samples.data() + done, samples.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return ::close(fd) == 0 && done == samples.size();
}

void print_hex(const Bytes &samples) {
  char pair[3];
  for (std::size_t i = 0; i < samples.size(); ++i) {
    std::snprintf(pair, sizeof pair, "%02x", samples[i]);
    std::cout << pair << ((i + 1) % kHexBytesPerLine == 0 || i + 1 == samples.size() ? "\n" : "");
  }
}

// Prints the assessment; the exit status says whether both health tests passed.
int print_assessment(const Bytes &samples, bool json) {
  if (samples.size() < kMinSamples)
    return fail("an assessment needs at least " + std::to_string(kMinSamples) + " samples");
  Assessment a = assess(samples.data(), samples.size());
  std::cout << (json ? report_json(a) : report_text(a)) << std::flush;
  if (!a.repetition_pass || !a.apt_pass) return fail("the samples fail a health test");
  return kSuccess;
}

// The lines a log of the unit gained since it held `before` lines.
std::vector<std::string> new_lines(const char *log, std::size_t before) {
  std::vector<std::string> lines = sim::read_lines(log);
  return before < lines.size()
             ? std::vector<std::string>(lines.begin() + static_cast<long>(before), lines.end())
             : std::vector<std::string>{};
}

// The text of an event line: what follows the time, id, level and category fields.
std::string event_text(const std::string &line) {
  std::size_t at = 0;
  for (int field = 0; field < 4 && at != std::string::npos; ++field) at = line.find(' ', at + 1);
  return at == std::string::npos ? line : line.substr(at + 1);
}

// In mode 4 the library waits, with 5-second sleeps, until a token delivers.
// The operator hears of it before the wait starts; Ctrl-C ends it, and since the
// state is written only at the end, nothing is left half-done.
void announce_wait() {
  if (is_fips_entropy_token_enabled() != kTokenRequired) return;
  unsigned char probe[1];
  // A read of no bytes only starts the token: it tells whether one answers.
  if (fips_read_entropy(probe, 0) >= 0) return;
  std::cerr << "fipsctl: entropy-token mode 4 requires the token and none answers: waiting until one "
               "delivers (Ctrl-C stops; nothing is saved before the end)"
            << std::endl;
}

struct LogMarks {
  std::size_t events = sim::read_lines(kEventLog).size();
  std::size_t effects = sim::read_lines(kEffectsLog).size();
};

// Prints what a run of seed generation logged and fed; false when a seeding or
// reseeding logged no success.
bool report_seeding(const LogMarks &marks, bool test_run) {
  bool logged = false;
  for (const std::string &line : new_lines(kEventLog, marks.events)) {
    if (line.find(kSeedingEventId) == std::string::npos) continue;
    std::string text = event_text(line);
    logged = logged || text.find(" successfully ") != std::string::npos;
    std::cout << "event: " << text << "\n";
  }
  for (const std::string &line : new_lines(kEffectsLog, marks.effects))
    std::cout << "effect: " << line << "\n";
  if (test_run) {
    std::cout << "test run of seed generation finished; its seed is dropped\n";
    return true;
  }
  if (logged) std::cout << "the seed is saved in " << kStateFile << " and not shown\n";
  return logged;
}

int run_seeding(void (*entry)(unsigned char *), const char *what, bool test_run) {
  // The library's prompts go to standard output: line by line, so they are seen at once.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  announce_wait();
  LogMarks marks;
  // No buffer: the library keeps the seed to itself.
  entry(nullptr);
  if (!report_seeding(marks, test_run)) return fail(std::string(what) + " logged no success");
  return kSuccess;
}

struct ReadOptions {
  int count = 0;
  bool hex = false;
  std::string out;
  bool assess = false;
  bool json = false;
};

int read_entropy(const ReadOptions &options) {
  Bytes samples(static_cast<std::size_t>(options.count));
  if (fips_read_entropy(samples.data(), options.count) <= 0)
    return fail("no data from the entropy token (none attached, or it did not deliver)");
  if (!options.out.empty() && !write_samples(options.out, samples))
    return fail("cannot write " + options.out);
  if (options.hex) print_hex(samples);
  if (!options.json)
    std::cout << "read " << samples.size() << " bytes from the entropy token"
              << (options.out.empty() ? "" : " into " + options.out) << "\n";
  return options.assess ? print_assessment(samples, options.json) : static_cast<int>(kSuccess);
}

void add_reading_commands(Tool &tool) {
  auto read = std::make_shared<ReadOptions>();
  CLI::App *reader = tool.command("read-entropy", "Read raw bytes from the USB entropy token",
                                  [read] { return read_entropy(*read); });
  reader->add_option("count", read->count, "Number of bytes")
      ->required()
      ->check(CLI::Range(1, kMaxReadSamples));
  CLI::Option *hex = reader->add_flag("--hex", read->hex, "Print the bytes in hexadecimal");
  reader->add_option("--out", read->out, "Write the raw bytes to this file on the unit")->excludes(hex);
  reader->add_flag("--assess", read->assess, "Assess the bytes as assess-entropy does");
  reader->add_flag("--json", read->json, "With --assess: the assessment as one JSON object")
      ->needs("--assess")
      ->excludes(hex);

  auto rct_file = std::make_shared<std::string>();
  CLI::App *rct =
      tool.command("rct", "Run the library's repetition count test over a file of raw samples", [rct_file] {
        Bytes samples;
        std::string error;
        if (!read_samples(*rct_file, samples, error)) return fail(error);
        unsigned char none = 0;
        int count = static_cast<int>(samples.size());
        if (fips_entropy_repetition_count_test(samples.empty() ? &none : samples.data(), count) != 1)
          return fail("repetition count test failed: a value comes 10 or more times in a row");
        std::cout << "repetition count test passed: " << count << " samples, no value 10 times in a row\n";
        return static_cast<int>(kSuccess);
      });
  rct->add_option("file", *rct_file, "File on the unit of 8-bit samples")->required();

  struct AssessOptions {
    std::string file;
    bool json = false;
  };
  auto assess_options = std::make_shared<AssessOptions>();
  CLI::App *assessor = tool.command(
      "assess-entropy",
      "Judge a file of 8-bit samples: the repetition count test (cutoff 10), the adaptive proportion test "
      "(window 512, its cutoff for the estimated entropy) and the most-common-value min-entropy estimate; "
      "exit status 1 when a test fails",
      [assess_options] {
        Bytes samples;
        std::string error;
        if (!read_samples(assess_options->file, samples, error)) return fail(error);
        return print_assessment(samples, assess_options->json);
      });
  assessor->add_option("file", assess_options->file, "File on the unit of 8-bit samples")->required();
  assessor->add_flag("--json", assess_options->json,
                     "One JSON object: samples, repetition_cutoff, longest_run, repetition_pass, apt_window, "
                     "apt_cutoff, apt_windows, apt_max_count, apt_pass, max_count, p_hat, p_upper, "
                     "min_entropy");
}

void add_seeding_commands(Tool &tool) {
  tool.command("seed", "Seed the unit's random generators (the seed itself is never shown)",
               [] { return run_seeding(init_seeds_prng, "seeding", false); });
  tool.command("reseed", "Reseed the unit's random generators (the seed itself is never shown)",
               [] { return run_seeding(reseed_prng, "reseeding", false); });
  tool.command("test-prng", "Run seed generation as a test: nothing is fed, saved or logged",
               [] { return run_seeding(test_prng, "the test run", true); });

  auto flag = std::make_shared<int>(0);
  CLI::App *test =
      tool.command("rng-test", "Run the RNG self-tests: token output, seed generation, generator", [flag] {
        std::setvbuf(stdout, nullptr, _IOLBF, 0);
        announce_wait();
        LogMarks marks;
        int result = fips_rng_test(*flag);
        for (const std::string &line : new_lines(kEffectsLog, marks.effects))
          std::cout << "effect: " << line << "\n";
        if (result != 1) return fail("RNG self-test failed");
        std::cout << "RNG self-test passed\n";
        return static_cast<int>(kSuccess);
      });
  test->add_option("--flag", *flag,
                   "0 asks for the generator test 0x40045204, any other value for 0x40045205")
      ->capture_default_str();

  tool.command("disable-rbg-tests", "Switch the random device's generator tests off", [] {
    LogMarks marks;
    fips_disable_rbg_tests();
    std::vector<std::string> effects = new_lines(kEffectsLog, marks.effects);
    if (effects.empty()) return fail("the unit's /dev/urandom cannot be opened");
    for (const std::string &line : effects) std::cout << "effect: " << line << "\n";
    return static_cast<int>(kSuccess);
  });

  auto setting = std::make_shared<std::string>();
  CLI::App *rng_fail = tool.command(
      "rng-fail", "Simulator only: make the random device's generator tests fail (on) or pass (off)",
      [setting] {
        std::string error;
        if (!sim::set_rng_tests_fail(*setting == "on", error)) return fail(error);
        std::cout << "the random device's generator tests will " << (*setting == "on" ? "fail" : "pass")
                  << "\n";
        return static_cast<int>(kSuccess);
      });
  rng_fail->add_option("setting", *setting, "on or off")->required()->check(CLI::IsMember({"on", "off"}));
}

}  // namespace

void add_entropy_commands(Tool &tool) {
  add_reading_commands(tool);
  add_seeding_commands(tool);
}

}  // namespace fipsctl
