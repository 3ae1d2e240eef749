// SPDX-License-Identifier: Apache-2.0
// collect-entropy: raw samples taken from the token as the library takes them,
// for a laboratory's validation of the entropy source. Samples come from calls
// of fips_read_entropy of 640 bytes, the size every seed is made from, and each
// call finds, opens and starts the token afresh as every seeding does; a
// restart data set is one call per row, so each row is the first samples after
// a fresh start. The file is written call by call and only ever holds whole calls.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fips/fips.h"
#include "frame/tool.h"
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

// The data set's file, written call by call beside the file it becomes and put in
// its place (synced, renamed, the directory synced) only when the collection ends
// with whole calls: a power cut or a kill at any moment leaves the file as it was,
// never part of a call. After a write that fails the new file is cut back to the
// calls written before; a collection that got no whole call leaves the old file.
class DataSet {
 public:
  explicit DataSet(std::string file) : file_(std::move(file)) {
    const std::size_t slash = file_.find_last_of('/');
    const std::string leaf = slash == std::string::npos ? file_ : file_.substr(slash + 1);
    const std::string parent = slash == std::string::npos ? "." : file_.substr(0, slash + 1);
    dir_ = sim::open_in_unit(parent, O_PATH | O_DIRECTORY);
    struct stat st {};
    if (!dir_ || leaf.empty() || leaf == "." || leaf == "..") {
      fail("cannot write " + file_ + ": " + sim::reason(dir_ ? EISDIR : errno));
      return;
    }
    // What is there must be a regular file: a link is never written through or replaced.
    if (::fstatat(dir_.get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) {
      fail("cannot write " + file_ + ": " + (S_ISDIR(st.st_mode) ? "is a directory" : "not a regular file"));
      return;
    }
    next_.emplace(dir_.get(), leaf.c_str(), ("." + leaf + ".collecting").c_str(), 0600);
    if (!*next_) fail("cannot write " + file_ + ": " + sim::reason(errno));
  }
  explicit operator bool() const { return next_ && *next_; }
  std::uint64_t samples() const { return samples_; }

  bool append(const unsigned char *data, std::size_t size) {
    if (fips::write_all(next_->fd(), data, size)) {
      samples_ += size;
      return true;
    }
    error_ = errno;
    if (::ftruncate(next_->fd(), static_cast<off_t>(samples_)) != 0) cut_ = false;
    return false;
  }

  // What the file holds once the collection ends: the whole calls written, put in
  // place once they are on storage and `record` has said how far they go, so that
  // samples never stand without their record; none written leaves the file and its
  // record as they were. False, said on standard error, when they could not be put in place.
  bool finish(const std::function<bool()> &record) {
    if (samples_ == 0 || !cut_) return true;
    if (::fsync(next_->fd()) != 0) {
      fail("cannot write " + file_ + ": " + sim::reason(errno) + "; it is left as it was");
      return false;
    }
    if (!record()) return false;
    if (next_->commit()) {
      placed_ = true;
      return true;
    }
    fail("cannot write " + file_ + ": " + sim::reason(errno) +
         (next_->failed_at_rename() ? " (it is in place, but may not survive a power cut)" : ""));
    return false;
  }

  // What became of the file, for a collection that ended early.
  std::string held() const {
    if (placed_) return file_ + " holds " + std::to_string(samples_) + " samples";
    return file_ + " is left as it was, with none of the " + std::to_string(samples_) + " samples";
  }

  // The failed write, in one line on standard error; the status.
  int write_failed(const std::function<bool()> &record) {
    const bool placed = cut_ && finish(record);
    return fail("cannot write " + file_ + ": " + sim::reason(error_) + "; " +
                (placed ? held() + " of the calls before" : held()));
  }

 private:
  std::string file_;
  fips::UniqueFd dir_;
  std::optional<fips::Replacement> next_;
  std::uint64_t samples_ = 0;
  int error_ = 0;
  bool cut_ = true;  // cut back to whole calls after a failed write
  bool placed_ = false;
};

// Why a call of the token delivered nothing, and what the file holds: one line, the status.
int ended_early(DataSet &set, std::uint64_t call, const char *unit,
                const std::function<bool(const std::string &why)> &record) {
  std::string why;
  if (stop_requested != 0) {
    why = "stopped by a signal";
  } else {
    // A read of no bytes only finds the token: it tells a missing token from a silent one.
    unsigned char probe[1];
    why = fips_read_entropy(probe, 0) < 0 ? "no token answers" : "the token delivered no data";
  }
  if (!set.finish([&] { return record(why); })) return kFailure;
  return fail("collect-entropy: " + why + " at call " + std::to_string(call) + ": " + set.held() + " (" +
              std::to_string(call - 1) + " whole " + unit + ")");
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
// It replaces the last one whole (written beside it, forced to storage, renamed)
// after the new samples are on storage and before they are put in place, so a
// cut never leaves samples without a record saying how far they go; a collection
// that puts nothing in place leaves the data set and its record as they were.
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
  if (call_failed)
    return ended_early(set, calls, plan.unit, [&](const std::string &why) {
      return record.write(calls - 1, set.samples(), "early, at call " + std::to_string(calls) + ": " + why);
    });
  if (write_failed)
    // What is put in place is the calls before the failed write.
    return set.write_failed([&] {
      return record.write(calls - 1, set.samples(),
                          "early, at call " + std::to_string(calls) + ": the data set could not be written");
    });
  return set.finish([&] { return record.write(calls, set.samples(), "complete"); }) ? kSuccess : kFailure;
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
