// Entropy commands: reading the token's raw output and judging raw samples with
// the library's repetition count test and the fuller assessment.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "fips/fips.h"
#include "sim/in_unit.h"
#include "src/util/hex.h"
#include "src/util/io.h"
#include "tools/fipsctl/entropy_assessment.h"
#include "tools/fipsctl/tool.h"

namespace fipsctl {
namespace {

// Caps the buffer read_entropy allocates up front at 16,777,216 bytes.
constexpr int kMaxReadSamples = 1 << 24;
// The library's repetition count test takes its count as an int, so a longer file could not be
// passed to it.
constexpr std::size_t kMaxFileSamples = INT_MAX;
constexpr std::size_t kHexBytesPerLine = 32;

using Bytes = std::vector<unsigned char>;

// One line on standard error; false.
bool refuse(const std::string &line) {
  // fail() yields an exit status; this wrapper lets the bool helpers report and return in one
  // statement.
  fail(line);
  return false;
}

// The samples of a regular file of the unit; false with the reason on standard error.
bool read_samples(const std::string &file, Bytes &samples) {
  fips::UniqueFd fd = open_regular_file(file);
  if (!fd) return false;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return refuse("cannot read " + file + ": " + sim::reason(errno));
  // Checked before the resize, so an oversized file is refused without allocating memory for it.
  if (static_cast<std::uintmax_t>(st.st_size) > kMaxFileSamples)
    return refuse(file + " holds more samples than one test takes");
  samples.resize(static_cast<std::size_t>(st.st_size));
  ssize_t n = fips::read_full(fd.get(), samples.data(), samples.size());
  if (n < 0) return refuse("cannot read " + file + ": " + sim::reason(errno));
  // The file may have shrunk since fstat. If 1,000 bytes were expected and 900 arrive, the buffer
  // is cut to 900, or 100 zero bytes would be judged as samples. An empty file gives no samples
  // and still succeeds.
  samples.resize(static_cast<std::size_t>(n));
  return true;
}

// Writes the samples to a file of the unit, for its owner only; false with the
// reason on standard error.
bool write_samples(const std::string &file, const Bytes &samples) {
  // O_TRUNC empties an existing file at once, so a write that fails later does not leave the old
  // contents. O_NOFOLLOW refuses a symbolic link as the last part of the path.
  fips::UniqueFd fd =
      sim::open_regular_in_unit(file, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (!fd) return refuse("cannot write " + file + ": " + sim::reason(errno));
  // close() is checked because some file systems report a failed write only then. release() gives
  // up ownership first, so the descriptor is not closed twice; when write_all fails, close() is
  // skipped and fd still owns it.
  if (!fips::write_all(fd.get(), samples.data(), samples.size()) || ::close(fd.release()) != 0)
    return refuse("cannot write " + file + ": " + sim::reason(errno));
  return true;
}

void print_hex(const Bytes &samples) {
  // The last line may be shorter: 40 bytes print as 32 and then 8.
  for (std::size_t at = 0; at < samples.size(); at += kHexBytesPerLine) {
    std::cout << fips::to_hex(samples.data() + at, std::min(kHexBytesPerLine, samples.size() - at)) << "\n";
  }
}

// Prints the assessment; the exit status says whether both health tests passed.
int print_assessment(const Bytes &samples, bool json) {
  // Guards the precondition of assess(), whose bound divides by the sample count less one.
  if (samples.size() < kMinSamples)
    return fail("an assessment needs at least " + std::to_string(kMinSamples) + " samples");
  Assessment a = assess(samples.data(), samples.size());
  // The figures are printed and flushed before the verdict, so a failing run still shows them,
  // ahead of the error line.
  std::cout << (json ? report_json(a) : report_text(a)) << std::flush;
  if (!a.repetition_pass || !a.apt_pass) return fail("the samples fail a health test");
  return kSuccess;
}

// Filled by the parser before read_entropy runs; `count` is a required argument there, so its
// default of 0 is not used.
struct ReadOptions {
  int count = 0;
  bool hex = false;
  std::string out;
  bool assess = false;
  bool json = false;
};

int read_entropy(const ReadOptions &options) {
  // The parser has limited count to 1 through kMaxReadSamples, so the cast cannot wrap and the
  // buffer is not empty.
  Bytes samples(static_cast<std::size_t>(options.count));
  if (fips_read_entropy(samples.data(), options.count) <= 0) {
    // A read of no bytes only finds the token: it tells a missing token from a silent one.
    unsigned char probe[1];
    if (fips_read_entropy(probe, 0) < 0) return fail("cannot read the entropy token: no token answers");
    return fail("cannot read the entropy token: it delivered no data");
  }
  // The bytes are saved before they are assessed, so samples that fail a health test are still
  // kept in the file. A failed write ends the command before anything is printed to standard
  // output.
  if (!options.out.empty() && !write_samples(options.out, samples)) return kFailure;
  if (options.hex) print_hex(samples);
  // With --json this line is left out, so that standard output holds nothing but the JSON object.
  if (!options.json)
    std::cout << "read " << samples.size() << " bytes from the entropy token"
              << (options.out.empty() ? "" : " into " + options.out) << "\n";
  return options.assess ? print_assessment(samples, options.json) : static_cast<int>(kSuccess);
}

}  // namespace

// Registers the commands; their actions run later, after parsing. Each options object is therefore
// held by a shared_ptr that its action copies, because the parser writes through references to it
// after this function has returned. `tool` is captured by reference and must outlive the actions.
void add_entropy_commands(Tool &tool) {
  auto read = std::make_shared<ReadOptions>();
  CLI::App *reader = tool.command("read-entropy", "Read raw bytes from the USB entropy token",
                                  [read] { return read_entropy(*read); });
  reader->add_option("count", read->count, "Number of bytes")
      ->required()
      ->check(CLI::Range(1, kMaxReadSamples));
  CLI::Option *hex = reader->add_flag("--hex", read->hex, "Print the bytes in hexadecimal");
  reader->add_option("--out", read->out, "Write the raw bytes to this file on the unit")->excludes(hex);
  reader->add_flag("--assess", read->assess, "Assess the bytes as assess-entropy does");
  // --assess is looked up by name, so it must be registered before this line. --hex is excluded
  // because its lines would mix with the JSON object.
  reader->add_flag("--json", read->json, "With --assess: the assessment as one JSON object")
      ->needs("--assess")
      ->excludes(hex);

  auto rct_file = std::make_shared<std::string>();
  CLI::App *rct =
      tool.command("rct", "Run the library's repetition count test over a file of raw samples", [rct_file] {
        Bytes samples;
        // The casts give every return of this lambda the type int, which the deduction of its
        // return type requires.
        if (!read_samples(*rct_file, samples)) return static_cast<int>(kFailure);
        unsigned char none = 0;
        // The count fits an int because read_samples refuses files above kMaxFileSamples.
        int count = static_cast<int>(samples.size());
        // An empty vector may have a null data pointer, so an empty file passes the address of a
        // local byte with a count of 0.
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
      [assess_options, &tool] {
        Bytes samples;
        if (!read_samples(assess_options->file, samples)) return static_cast<int>(kFailure);
        // JSON is chosen by this command's own --json or by the tool-wide setting; either is
        // enough.
        return print_assessment(samples, assess_options->json || tool.json());
      });
  assessor->add_option("file", assess_options->file, "File on the unit of 8-bit samples")->required();
  assessor->add_flag("--json", assess_options->json,
                     "One JSON object: samples, repetition_cutoff, longest_run, repetition_pass, apt_window, "
                     "apt_cutoff, apt_windows, apt_max_count, apt_pass, max_count, p_hat, p_upper, "
                     "min_entropy");
}

}  // namespace fipsctl
