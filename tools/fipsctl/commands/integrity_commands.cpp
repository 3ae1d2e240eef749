// SPDX-License-Identifier: Apache-2.0
// Commands for the configuration seal and the file utilities. Paths are on the simulated unit.
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <memory>
#include <optional>
#include <utility>

#include "fips/fips.h"
#include "frame/tool.h"
#include "frame/unit_state.h"
#include "output/json_writer.h"
#include "output/progress.h"
#include "sim/sim.h"
#include "util/fixed_paths.h"
#include "util/handles.h"
#include "util/io.h"

namespace fipsctl {
namespace {

constexpr const char *kTree = fips::kConfigTree;
constexpr const char *kSeal = fips::kConfigSealFile;

// What the library's failed call met, from the errno it left.
std::string call_problem() {
  return errno != 0 ? sim::reason(errno) : std::string("the library gave no reason");
}

// The line for a person, or the object for a script; `status` either way.
int report(int status, bool json, const std::string &line, const JsonWriter &object) {
  if (json) {
    if (!sim::platform_failure().empty()) return fail(sim::platform_failure());
    print(object.text() + "\n");
    return status;
  }
  return status == kSuccess ? succeed(line) : fail(line);
}

// The seal's directory, open for listing, and the seal's name there, for the handler.
int seal_listing = -1;
const char *seal_leaf = nullptr;

extern "C" void remove_new_seal(int signal) {
  fips::remove_temporaries(seal_listing, seal_leaf, fips::TemporariesOf::kThisProcess);
  // The action is the default again (SA_RESETHAND): the signal ends the tool as it would have.
  ::raise(signal);
}

// While it lives, SIGINT or SIGTERM that ends a seal first removes the new seal
// the library was writing beside the old one, which nothing else would remove
// while this process's pid is in its name. Made before the progress line, so
// that its thread keeps the signals blocked and only the sealing thread takes them.
class SealInterruption {
 public:
  SealInterruption() {
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGINT);
    sigaddset(&signals_, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &signals_, &saved_mask_);
    const char *leaf = nullptr;
    fips::UniqueFd dir = fips::open_fixed_parent(kSeal, &leaf);
    if (dir) listing_ = fips::open_file(".", {.flags = O_RDONLY | O_DIRECTORY, .at = dir.get()});
    if (!listing_) return;
    seal_listing = listing_.get();
    seal_leaf = leaf;
    struct sigaction action {};
    action.sa_handler = remove_new_seal;
    action.sa_mask = signals_;
    action.sa_flags = SA_RESETHAND;
    ::sigaction(SIGINT, &action, &saved_int_);
    ::sigaction(SIGTERM, &action, &saved_term_);
    installed_ = true;
  }
  ~SealInterruption() {
    ::pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
    if (installed_) {
      ::sigaction(SIGINT, &saved_int_, nullptr);
      ::sigaction(SIGTERM, &saved_term_, nullptr);
    }
    seal_listing = -1;
    // A signal that came meanwhile is taken now, as it would have been.
    ::pthread_sigmask(SIG_SETMASK, &saved_mask_, nullptr);
  }
  SealInterruption(const SealInterruption &) = delete;
  SealInterruption &operator=(const SealInterruption &) = delete;

  // The signals reach this thread from here on.
  void take_signals_here() { ::pthread_sigmask(SIG_SETMASK, &saved_mask_, nullptr); }

 private:
  sigset_t signals_{};
  sigset_t saved_mask_{};
  struct sigaction saved_int_ {};
  struct sigaction saved_term_ {};
  fips::UniqueFd listing_;
  bool installed_ = false;
};
// The seal as it stands: which file it is and how long; none while it is missing.
std::optional<std::pair<ino_t, off_t>> seal_file() {
  sim::UnitName name = sim::UnitName::resolve(kSeal, false);
  struct stat st {};
  if (!name || !name.status(st)) return std::nullopt;
  return std::make_pair(st.st_ino, st.st_size);
}

// Errors of a write, never of a read of the tree.
bool write_error(int error) { return error == ENOSPC || error == EDQUOT || error == EROFS || error == EFBIG; }

// Why fips_hash_vpn_cfg failed. A seal that could not be digested is replaced by an
// empty one; a seal left as it was (or still missing) was never written.
std::string seal_problem(const std::optional<std::pair<ino_t, off_t>> &before, int error) {
  const std::optional<std::pair<ino_t, off_t>> after = seal_file();
  const bool replaced_empty = after && after->second == 0 && after != before;
  if (!replaced_empty || write_error(error))
    return std::string("cannot write the seal ") + kSeal + ": " +
           (error != 0 ? sim::reason(error) : "the library gave no reason");
  return digest_problem();
}

int seal_config(bool json) {
  int result = 0;
  const std::optional<std::pair<ino_t, off_t>> before = seal_file();
  int error = 0;
  {
    SealInterruption interruption;
    Progress progress(std::string("sealing ") + kTree);
    interruption.take_signals_here();
    errno = 0;
    result = fips_hash_vpn_cfg(0);
    error = errno;
  }
  if (result != 0) return fail(std::string("cannot seal ") + kTree + ": " + seal_problem(before, error));
  JsonWriter object;
  object.begin_object().field("tree", kTree).field("seal", kSeal).end_object();
  return report(kSuccess, json, std::string("sealed ") + kTree + " in " + kSeal, object);
}

int check_config(bool force_fail, bool json) {
  // Flags that cannot be read are no "off": the check would pass a tampered tree.
  std::optional<sim::Flags> flags = sim::read_flags();
  if (!flags) return fail(sim::platform_failure());
  JsonWriter object;
  object.begin_object().field("tree", kTree).field("seal", kSeal).field("checked", flags->fips_cc != 0);
  if (flags->fips_cc == 0) {
    object.key("matches").null().key("error").null().end_object();
    return report(kSuccess, json, "FIPS-CC mode is off: the configuration is not checked", object);
  }
  int result = 0;
  {
    Progress progress(std::string("checking ") + kTree);
    result = fips_check_vpn_cfg(force_fail ? 1 : 0);
  }
  // A check that could not be made has no verdict: a script is told why, as a person is.
  if (result < 0) {
    const std::string problem = seal_check_problem();
    object.key("matches").null().field("forced_failure", force_fail).field("error", problem).end_object();
    if (json) report(kFailure, json, "", object);
    return fail(std::string("cannot check ") + kTree + ": " + problem);
  }
  object.field("matches", result == 1).field("forced_failure", force_fail).key("error").null().end_object();
  if (result == 1) return report(kSuccess, json, std::string(kTree) + " matches its seal", object);
  return report(kFailure, json,
                force_fail ? "check failed (forced)" : std::string(kTree) + " does not match its seal",
                object);
}

int md5(const std::string &file, bool json) {
  char digest[33];
  std::optional<sim::UnitName> name = regular_file(file, "read");
  if (!name) return static_cast<int>(kFailure);
  errno = 0;
  if (get_file_md5(name->c_str(), digest) != 0) return fail("cannot read " + file + ": " + call_problem());
  JsonWriter object;
  object.begin_object().field("file", file).field("md5", digest).end_object();
  return report(kSuccess, json, std::string(digest) + "  " + file, object);
}

}  // namespace

void add_integrity_commands(Tool &tool) {
  tool.command("seal-config", "Seal the unit's /data/config with its keyed digest",
               [&tool] { return seal_config(tool.json()); });

  auto force = std::make_shared<bool>(false);
  CLI::App *check = tool.command("check-config", "Check the unit's /data/config against its seal",
                                 [force, &tool] { return check_config(*force, tool.json()); });
  check->add_flag("--force-fail", *force, "Report a failure whatever the digest (a self-test of the caller)");

  auto file = std::make_shared<std::string>();
  CLI::App *digest = tool.command("md5", "Print the MD5 digest of a file of the unit",
                                  [file, &tool] { return md5(*file, tool.json()); });
  digest->add_option("file", *file, "File on the unit, such as /data/config/system.conf")->required();

  auto source = std::make_shared<std::string>();
  auto destination = std::make_shared<std::string>();
  CLI::App *copy =
      tool.command("copy", "Copy a file of the unit and force the copy to storage", [source, destination] {
        // Both sides are checked first: a FIFO on either would hang the copy, and a link
        // as the destination is followed inside the unit here, never by the library.
        std::optional<sim::UnitName> from = regular_file(*source, "copy");
        if (!from) return static_cast<int>(kFailure);
        std::optional<sim::UnitName> to = target_file(*destination, "copy to");
        if (!to) return static_cast<int>(kFailure);
        errno = 0;
        if (fips_copyfile(from->c_str(), to->c_str()) != 0)
          return fail("cannot copy " + *source + " to " + *destination + ": " + call_problem());
        return succeed("copied " + *source + " to " + *destination);
      });
  copy->add_option("source", *source, "File on the unit")->required();
  copy->add_option("destination", *destination, "File on the unit")->required();
}

}  // namespace fipsctl
