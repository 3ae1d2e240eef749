/* SPDX-License-Identifier: Apache-2.0 */
// libfips-sim: a simulated appliance unit, kept in a directory so that
// separate processes share it as the appliance's processes share the platform.
//
// The simulator's C++ interface for the programs that link it (fipsctl, the
// tests, the benchmarks) is this header and the four beside it that it does not
// include: fips_sim.h (the C calls), in_unit.h (paths inside the unit),
// log_reader.h (its logs read back) and unit_lock.h (one command at a time).
// The other headers of sim/ are the simulator's own; fipsctl's build refuses
// them (FIPS_SIM_TOOL_INTERFACE in sim/CMakeLists.txt names the five).
//
// <unit>/data/...        the unit's /data, where the library keeps its files
// <unit>/dev/console     the console, a plain file
// <unit>/dev/urandom     the random device the library issues its commands on, a plain file
// <unit>/dev/random      absent in a sample unit, so seeding falls back on the serial number;
//                        a file put there gives its first 16 bytes to every fallback
// <unit>/sim/config.conf the configuration database, in the configuration language
// <unit>/sim/flags       the mode flags, read and written under a lock
// <unit>/sim/events.log  the event log, one line per event
// <unit>/sim/messages.log the platform's diagnostics
// <unit>/sim/effects.log what the unit would have done to its hardware
// <unit>/sim/rng_fail    present ("on") when the random device's generator tests are to fail
// <unit>/sim/interfaces  the state of each interface changed since init
// <unit>/sim/key_phrase  the deployment's key phrase, FIPS_KEY_PHRASE_SIZE bytes (mode 0600)
// <unit>/sim/serial_number the unit's serial number
// <unit>/data/rootfs.gz, <unit>/data/vmlinuz and their .chk files: the installed images
// <unit>/.unfinished-unit present only while the unit is being made (or its making was stopped)
// <unit>/tmp             the unit's /tmp, where upgrade trailers are split off
#pragma once

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fips/platform.h"
#include "sim/fips_sim.h"  // the C calls: sim_set_unit, sim_last_error, ...

namespace sim {

// The directory of the simulator's own files: a directory that holds it is a unit.
inline constexpr const char *kStateDir = "sim";
// What a unit's directory holds, all of it made by init_unit(): a reset of the
// unit may take these away and nothing else.
inline constexpr std::array<const char *, 4> kUnitEntries = {kStateDir, "data", "dev", "tmp"};
// The mark of a unit being made or recreated in its directory: put there before the
// first entry is made or taken away, removed once the unit is whole. A unit that
// holds it is unfinished (a making that was stopped): it is chosen by no one, and
// a recreation takes whatever of a unit is left beside it.
inline constexpr const char *kUnfinishedMark = ".unfinished-unit";

// Whether the directory `dir` holds the mark: an entry of its name, or one that cannot
// be looked at (taken as the mark, the safer answer).
bool holds_unfinished_mark(int dir);
// Puts the mark, a regular file, in the directory `dir` (one already there is kept);
// false with errno set.
bool mark_unfinished(int dir);

// The simulator's own files of the unit that more than one part of it names,
// relative to the unit's directory.
inline constexpr const char *kConfigFile = "sim/config.conf";
inline constexpr const char *kFlagsFile = "sim/flags";
inline constexpr const char *kEventLog = "sim/events.log";
inline constexpr const char *kEffectsLog = "sim/effects.log";
inline constexpr const char *kMessagesLog = "sim/messages.log";
inline constexpr const char *kKeyPhraseFile = "sim/key_phrase";
inline constexpr const char *kSerialFile = "sim/serial_number";

struct Flags {
  int fips_mode = 0;
  int fips_cc = 0;
  int entropy_token = FIPS_ENTROPY_TOKEN_NOT_STORED;
};

// Creates a sample unit in `dir`; false with `error` set on failure.
bool init_unit(const std::string &dir, std::string &error);
// Chooses the unit in `dir`, as sim_set_unit does; with `unfinished_too` also one
// still unfinished (for its making). False with `error` set.
bool choose_unit(const std::string &dir, bool unfinished_too, std::string &error);

const std::string &unit_dir();
// The unit's directory, or a name that cannot exist while none is chosen.
const char *unit_root();
// The unit's file for messages; it is opened through in_unit.h, never by this name.
std::string unit_path(const std::string &relative);

// The platform's C calls have no way to report a failure of the unit's own state
// (mode flags that cannot be read or written, a log line that was lost): the first
// one since the unit was chosen is kept here, and fipsctl makes it the command's.
void record_failure(const std::string &what, int error = 0);
// "" while nothing failed.
const std::string &platform_failure();

// The mode flags; none (and the failure recorded) when they cannot be read or are damaged.
std::optional<Flags> read_flags();
bool set_fips_cc(int on);
// A simulated restart, as a power cycle: the unit comes up in FIPS-CC mode exactly
// when the FIPS mode flag is set, no entropy-token mode is stored yet, and the
// configured interfaces are as configured again (after the error mode took them
// down). The effects log records "restart" first.
bool restart();

// Records an effect; a line that cannot be written is recorded as a failure.
void append_effect(const std::string &effect);

// What the unit's random side did for this process, which the library's seeding
// does not say: it answers nothing, and carries on when the device cannot be
// opened or the platform's generator comes up short.
struct RandomRecord {
  int feeds = 0;             // feeds the unit's random device took
  std::string feed_refused;  // why the last feed it refused was refused
  // The last call of the platform's generator that came up short: the bytes it
  // gave of those asked for, and why (an errno value); `wanted` 0 while none did.
  int generator_gave = 0;
  int generator_wanted = 0;
  int generator_error = 0;
};
// This process's record; a caller may clear it before a run to see that run alone.
RandomRecord &random_record();

// The last check of an installed image in this process, as the simulated image
// library answered it: 0 verified, 1 the signature does not match (`file` names
// the image on the unit), -1 a file could not be read (`file` names it, `error`
// is the errno value, 0 when the file ended early).
struct ImageCheck {
  int result = 0;
  std::string file;
  int error = 0;
};
// None before any check.
const std::optional<ImageCheck> &last_image_check();

// Whether the random device's generator tests fail on this unit, and setting it.
bool rng_tests_fail();
bool set_rng_tests_fail(bool on, std::string &error);

// Failures made on purpose for this process only (fipsctl selftest --break): no
// file of the unit changes for them, so a signal or a kill at any moment of the
// run leaves every file as it was.
//
// While `on`, the random device's generator tests fail in this process.
void fail_rng_tests_here(bool on);
// The image library hands the check of the installed image `image` (such as
// "/data/rootfs.gz") a view of it with one byte changed; "" ends it.
void change_image_view(const std::string &image);

// Whether this build has the private half of the firmware key to sign images with.
bool can_sign_images();
// Signs the installed images of the chosen unit (data/rootfs.gz, data/vmlinuz) into their
// .chk files with the build's signing key; false with `error` set when it cannot.
bool sign_installed_images(std::string &error);
// Appends a trailer of `version` (2 signed, 1 the older unsigned format) to an upgrade
// image at `path` on the unit.
bool sign_upgrade_image(const std::string &path, int version, std::string &error);
// Whether the file at `path` on the unit ends in a signature trailer (of any format).
bool has_image_trailer(const std::string &path);

// Each configured interface with its current state (true = up).
std::vector<std::pair<std::string, bool>> interface_states();
// Every configured interface back in its configured state, as a power cycle leaves
// it; each change is recorded as an effect. False when a change could not be made.
bool power_up_interfaces();

}  // namespace sim
