// SPDX-License-Identifier: Apache-2.0
// collect-entropy: raw samples taken from the token as the library takes them,
// for a laboratory's validation of the entropy source. Samples come from calls
// of fips_read_entropy of 640 bytes, the size every seed is made from, and each
// call finds, opens and starts the token afresh as every seeding does; a
// restart data set is one call per row, so each row is the first samples after
// a fresh start. The file is written call by call and always holds whole calls.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "fips/fips.h"
#include "frame/tool.h"
#include "input/sample_file.h"
#include "input/token_identity.h"
#include "output/progress.h"
#include "output/provenance.h"
#include "sim/in_unit.h"
#include "sim/sim.h"
#include "sp800_90b/limits.h"
#include "util/io.h"

namespace fipsctl {
namespace {

constexpr int kCallSize = 640;  // what seed generation asks of the token
constexpr std::uint64_t kDefaultSamples = 1000000;
constexpr int kDefaultRows = 1000;
constexpr int kDefaultPerRow = 1000;
// A data set holds no more samples than the SP 800-90B tracks assess.
constexpr std::uint64_t kMaxSamples = sp800_90b::kMaxSamples;
constexpr int kMaxRows = 1000000;
constexpr int kMaxPerRow = 1 << 24;

volatile std::sig_atomic_t stop_requested = 0;

// Ctrl-C and SIGTERM end the collection after the call under way, so that the
// file still holds whole calls and the command can say how many.
class StopOnSignal {
 public:
  StopOnSignal() {
    struct sigaction stop {};
    stop.sa_handler = [](int) { stop_requested = 1; };
    sigemptyset(&stop.sa_mask);
    sigaction(SIGINT, &stop, &saved_int_);
    sigaction(SIGTERM, &stop, &saved_term_);
  }
  ~StopOnSignal() {
    sigaction(SIGINT, &saved_int_, nullptr);
    sigaction(SIGTERM, &saved_term_, nullptr);
  }
  StopOnSignal(const StopOnSignal &) = delete;
  StopOnSignal &operator=(const StopOnSignal &) = delete;

 private:
  struct sigaction saved_int_ {};
  struct sigaction saved_term_ {};
};

// The data set's file, written call by call; after a write that fails it is cut
// back to the calls written before, so it never ends in part of one.
class DataSet {
 public:
  explicit DataSet(std::string file) : file_(std::move(file)), fd_(create_sample_file(file_)) {}
  explicit operator bool() const { return static_cast<bool>(fd_); }
  std::uint64_t samples() const { return samples_; }

  bool append(const unsigned char *data, std::size_t size) {
    if (fips::write_all(fd_.get(), data, size)) {
      samples_ += size;
      return true;
    }
    error_ = errno;
    if (::ftruncate(fd_.get(), static_cast<off_t>(samples_)) != 0) cut_ = false;
    return false;
  }

  // The failed write, in one line on standard error; the status.
  int write_failed() const {
    return fail("cannot write " + file_ + ": " + sim::reason(error_) +
                (cut_ ? "; it holds the " + std::to_string(samples_) + " samples of the calls before"
                      : "; it ends in part of a call"));
  }

  // Forces the samples to storage, before the record that counts them.
  bool sync() {
    if (::fsync(fd_.get()) == 0) return true;
    fail("cannot write " + file_ + ": " + sim::reason(errno));
    return false;
  }

  bool close() {
    if (::close(fd_.release()) == 0) return true;
    fail("cannot write " + file_ + ": " + sim::reason(errno));
    return false;
  }

 private:
  std::string file_;
  fips::UniqueFd fd_;
  std::uint64_t samples_ = 0;
  int error_ = 0;
  bool cut_ = true;  // cut back to whole calls after a failed write
};

// Why a call of the token delivered nothing.
std::string why_ended() {
  if (stop_requested != 0) return "stopped by a signal";
  // A read of no bytes only finds the token: it tells a missing token from a silent one.
  unsigned char probe[1];
  return fips_read_entropy(probe, 0) < 0 ? "no token answers" : "the token delivered no data";
}

// What the file holds after a call that failed: one line, the status.
int ended_early(const DataSet &set, const std::string &file, std::uint64_t call, const char *unit,
                const std::string &why) {
  return fail("collect-entropy: " + why + " at call " + std::to_string(call) + ": " + file + " holds " +
              std::to_string(set.samples()) + " samples (" + std::to_string(call - 1) + " whole " + unit +
              ")");
}

struct CollectOptions {
  std::uint64_t samples = kDefaultSamples;
  int rows = 0;
  int per_row = 0;
  std::string out;
};

// A data set made of calls of `call_size` bytes until `total` samples are held,
// the last call's bytes beyond `total` dropped (as the library drops a read's
// extra bytes); `unit` names a call in the messages.
struct Plan {
  std::uint64_t total;
  int call_size;
  const char *unit;
  std::string layout;  // the record's line for it: "restarts: 1000 rows of 1000 samples"
};

// The record a laboratory keeps beside the data set, FILE.provenance: the unit,
// the token, the versions, the date, the calls and how the collection ended.
// Each version replaces the last whole (written beside it, forced to storage,
// renamed); the first says the collection is under way before any sample is
// taken, and the last follows the samples forced to storage, so a cut never
// leaves samples without a record saying how far they go.
class CollectionRecord {
 public:
  CollectionRecord(const std::string &file, const Plan &plan) : file_(file) {
    const std::size_t slash = file.rfind('/');
    parent_ = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
    leaf_ = file.substr(slash + 1);
    std::string serial;
    if (!sim::read_own_file(sim::kSerialFile, serial)) serial = "unknown";
    while (!serial.empty() && (serial.back() == '\n' || serial.back() == '\r')) serial.pop_back();
    head_ = "data set: " + leaf_ + "\nunit: " + (serial.empty() ? "unknown" : serial) +
            "\ntoken: " + token_identity() + "\n" + version_lines() + "started: " + utc_now() +
            "\ncall size: " + std::to_string(plan.call_size) + " bytes\n" + plan.layout + "\n";
  }

  // false, with a line on standard error, when the record cannot be written whole.
  bool write(std::uint64_t calls, std::uint64_t samples, const std::string &ended) const {
    const std::string text = head_ + "calls: " + std::to_string(calls) +
                             "\nsamples: " + std::to_string(samples) + "\nended: " + ended + "\n";
    const std::string name = leaf_ + kRecordSuffix;
    const std::string temp = "." + name + ".new";
    fips::UniqueFd dir = sim::open_in_unit(parent_, O_RDONLY | O_DIRECTORY);
    if (dir) {
      fips::Replacement record(dir.get(), name.c_str(), temp.c_str(), 0600);
      if (record && fips::write_all(record.fd(), text.data(), text.size()) && record.commit()) return true;
    }
    fail("cannot write " + file_ + kRecordSuffix + ": " + sim::reason(errno));
    return false;
  }

 private:
  static constexpr const char *kRecordSuffix = ".provenance";
  std::string file_, parent_, leaf_, head_;
};

int collect(const std::string &file, const Plan &plan) {
  DataSet set(file);
  if (!set) return kFailure;
  const CollectionRecord record(file, plan);
  if (!record.write(0, 0,
                    "not yet: the collection is under way, or was cut off before it could say how it ended"))
    return kFailure;
  StopOnSignal signals;
  std::uint64_t calls = 0;
  bool call_failed = false;
  bool write_failed = false;
  {
    Progress progress("collecting samples from the entropy token");
    std::vector<unsigned char> call(static_cast<std::size_t>(plan.call_size));
    while (!call_failed && !write_failed && set.samples() < plan.total) {
      ++calls;
      call_failed = stop_requested != 0 || fips_read_entropy(call.data(), plan.call_size) != plan.call_size;
      if (call_failed) break;
      const auto keep =
          static_cast<std::size_t>(std::min<std::uint64_t>(call.size(), plan.total - set.samples()));
      write_failed = !set.append(call.data(), keep);
      progress.set(std::to_string(set.samples()) + " of " + std::to_string(plan.total));
    }
  }
  const std::uint64_t whole = call_failed ? calls - 1 : calls;
  if (call_failed) {
    const std::string why = why_ended();
    if (!set.sync() ||
        !record.write(whole, set.samples(), "early, at call " + std::to_string(calls) + ": " + why))
      return kFailure;
    return ended_early(set, file, calls, plan.unit, why);
  }
  if (write_failed) {
    // The record says what the file holds, the calls before the failed write.
    const int status = set.write_failed();
    record.write(whole - 1, set.samples(),
                 "early, at call " + std::to_string(calls) + ": the data set could not be written");
    return status;
  }
  if (!set.sync() || !record.write(whole, set.samples(), "complete")) return kFailure;
  if (!set.close()) return kFailure;
  return kSuccess;
}

int collect_samples(const CollectOptions &o) {
  if (collect(o.out, {o.samples, kCallSize, "calls of 640", "restarts: none, one sequence of calls"}) !=
      kSuccess)
    return kFailure;
  const std::uint64_t calls = (o.samples + kCallSize - 1) / kCallSize;
  return succeed("collected " + std::to_string(o.samples) + " samples in " + std::to_string(calls) +
                 " calls of " + std::to_string(kCallSize) + " bytes into " + o.out);
}

int collect_restarts(const CollectOptions &o) {
  const int rows = o.rows > 0 ? o.rows : kDefaultRows;
  const int per_row = o.per_row > 0 ? o.per_row : kDefaultPerRow;
  const std::uint64_t total = static_cast<std::uint64_t>(rows) * static_cast<std::uint64_t>(per_row);
  if (total > kMaxSamples)
    return usage("collect-entropy: a restart data set holds at most " + std::to_string(kMaxSamples) +
                 " samples, the most the SP 800-90B tracks assess");
  if (collect(o.out, {total, per_row, "rows",
                      "restarts: " + std::to_string(rows) + " rows of " + std::to_string(per_row) +
                          " samples, one call each"}) != kSuccess)
    return kFailure;
  return succeed("collected " + std::to_string(rows) + " rows of " + std::to_string(per_row) +
                 " samples, each from a fresh start of the token, into " + o.out);
}

}  // namespace

void add_collection_commands(Tool &tool) {
  auto options = std::make_shared<CollectOptions>();
  Command &collect = tool.command(
      "collect-entropy",
      "Collect raw 8-bit samples from the entropy token for the validation of the source, one byte a "
      "sample, as the library draws them: calls of fips_read_entropy of 640 bytes, each finding, opening "
      "and starting the token afresh; or, with --restarts/--per-restart, a restart data set of one call "
      "per row. read-entropy makes one call of any size, for small reads. A call that fails ends the "
      "collection: the file holds the whole calls before it, and the status is 1",
      [options] {
        stop_requested = 0;
        return options->rows > 0 || options->per_row > 0 ? collect_restarts(*options)
                                                         : collect_samples(*options);
      });
  collect.summary("Collect raw samples from the token for validation");
  Option &samples =
      collect
          .add_option("--samples", options->samples,
                      "Number of samples (default 1000000, at most " + std::to_string(kMaxSamples) +
                          ", the most the SP 800-90B tracks assess)")
          .range(std::uint64_t{1}, kMaxSamples);
  collect
      .add_option("--restarts", options->rows,
                  "Rows of a restart data set, each from a fresh start of the token (default 1000)")
      .range(1, kMaxRows)
      .excludes(samples);
  collect
      .add_option("--per-restart", options->per_row,
                  "Samples of each row of a restart data set (default 1000, at most 16777216)")
      .range(1, kMaxPerRow)
      .excludes(samples);
  collect.add_option("--out", options->out, "File on the unit for the samples, rows one after another")
      .required()
      .unit_file();
}

}  // namespace fipsctl
