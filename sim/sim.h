// libfips-sim: a simulated appliance unit, kept in a directory so that
// separate processes share it as the appliance's processes share the platform.
//
// <unit>/data/...        the unit's /data, where the library keeps its files
// <unit>/dev/console     the console, a plain file
// <unit>/sim/config.conf the configuration database, in the configuration language
// <unit>/sim/flags       the mode flags, read and written under a lock
// <unit>/sim/events.log  the event log, one line per event
// <unit>/sim/messages.log the platform's diagnostics
// <unit>/sim/effects.log what the unit would have done to its hardware
// <unit>/sim/interfaces  the state of each interface changed since init
// <unit>/sim/key_phrase  the deployment's 108-byte key phrase (mode 0600)
// <unit>/sim/serial_number the unit's serial number
// <unit>/data/rootfs.gz, <unit>/data/vmlinuz and their .chk files: the installed images
// <unit>/tmp             the unit's /tmp, where upgrade trailers are split off
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "sim/fips_sim.h"  // the C calls: sim_set_unit, sim_last_error, ...

namespace sim {

struct Flags {
  int fips_mode = 0;
  int fips_cc = 0;
  int entropy_token = -1;
};

// Creates a sample unit in `dir`; false with `error` set on failure.
bool init_unit(const std::string &dir, std::string &error);

const std::string &unit_dir();
std::string unit_path(const std::string &relative);

Flags read_flags();
void set_fips_cc(int on);
// A simulated restart: the unit comes up in FIPS-CC mode exactly when the
// FIPS mode flag is set, and no entropy-token mode is stored yet.
void restart();

std::vector<std::string> read_lines(const std::string &relative);
void append_effect(const std::string &effect);

// Whether this build has the private half of the firmware key to sign images with.
bool can_sign_images();
// Signs the installed images of the unit in `unit` (data/rootfs.gz, data/vmlinuz) into their
// .chk files with the build's signing key; false with `error` set when it cannot.
bool sign_installed_images(const std::string &unit, std::string &error);
// Appends a trailer of `version` (2 signed, 1 the older unsigned format) to an upgrade image.
bool sign_upgrade_image(const std::string &path, int version, std::string &error);

// Each configured interface with its current state (true = up).
std::vector<std::pair<std::string, bool>> interface_states();

}  // namespace sim
