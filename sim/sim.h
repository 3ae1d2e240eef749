// libfips-sim: a simulated appliance unit, kept in a directory so that
// separate processes share it as the appliance's processes share the platform.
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
// <unit>/tmp             the unit's /tmp, where upgrade trailers are split off
#pragma once

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/fips_sim.h"  // the C calls: sim_set_unit, sim_last_error, ...

namespace sim {

// The directory of the simulator's own files: a directory that holds it is a unit.
inline constexpr const char *kStateDir = "sim";
// What a unit's directory holds, all of it made by init_unit(): a reset of the
// unit may take these away and nothing else.
inline constexpr std::array<const char *, 4> kUnitEntries = {kStateDir, "data", "dev", "tmp"};

// The simulator's own files of the unit that more than one part of it names,
// relative to the unit's directory.
inline constexpr const char *kConfigFile = "sim/config.conf";
inline constexpr const char *kFlagsFile = "sim/flags";
inline constexpr const char *kEventLog = "sim/events.log";
inline constexpr const char *kEffectsLog = "sim/effects.log";
inline constexpr const char *kKeyPhraseFile = "sim/key_phrase";
inline constexpr const char *kSerialFile = "sim/serial_number";

struct Flags {
  int fips_mode = 0;
  int fips_cc = 0;
  int entropy_token = -1;
};

// Creates a sample unit in `dir`; false with `error` set on failure.
bool init_unit(const std::string &dir, std::string &error);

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

// The lines of one of the simulator's own files (a link there is refused); none when it
// is missing (a failure when it cannot be read).
std::vector<std::string> read_lines(const std::string &relative);
// Records an effect; a line that cannot be written is recorded as a failure.
void append_effect(const std::string &effect);

// Whether the random device's generator tests fail on this unit, and setting it.
bool rng_tests_fail();
bool set_rng_tests_fail(bool on, std::string &error);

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
