// SPDX-License-Identifier: Apache-2.0
// Network devices of the simulated unit: the loopback and the configured
// interfaces. Their state lives in <unit>/sim/interfaces; every change is
// also written to the effects log. Nothing touches the host's interfaces.
#include <cerrno>
#include <sstream>

#include "platform/appliance.h"
#include "sim/config_db.h"
#include "sim/locked_file.h"
#include "sim/sim.h"

namespace sim {
namespace {

constexpr const char *kLoopback = "lo";

constexpr const char *kStates = "sim/interfaces";

// "name up" or "name down", one line per interface that was ever changed.
std::string state_of(const std::string &text, const std::string &name) {
  // Fields are split on whitespace and the first match wins. "" means the name has no recorded
  // state, which interface_states() takes as a cue to use the configured flag.
  std::istringstream in(text);
  for (std::string n, state; in >> n >> state;) {
    if (n == name) return state;
  }
  return "";
}

// The effects log gets its line only after the state file was written, so a failed change leaves
// no effect behind.
bool change_state(const char *name, const char *state) {
  if (name == nullptr) return false;
  FileFailure failure;
  bool written = with_locked_file(
      kStates,
      [&](std::string &text) {
        std::istringstream in(text);
        std::string kept;
        // Dropping the old entry before adding the new one keeps one line per name: "a up", "b up"
        // with a set to down becomes "b up", "a down".
        for (std::string n, s; in >> n >> s;) {
          if (n != name) kept.append(n).append(" ").append(s).append("\n");
        }
        text = kept + name + " " + state + "\n";
      },
      &failure);
  if (!written) {
    record_failure("cannot " + failure.verb + " " + unit_path(failure.file), errno);
    return false;
  }
  append_effect(std::string("interface ") + name + " " + state);
  return true;
}

}  // namespace

std::vector<std::pair<std::string, bool>> interface_states() {
  std::string text;
  FileFailure failure;
  // The callback leaves its text unchanged, so nothing is written and a read-only file system can
  // still be read. On failure `text` stays empty and the configured flags decide.
  if (!with_locked_file(
          kStates, [&](std::string &t) { text = t; }, &failure))
    record_failure("cannot " + failure.verb + " " + unit_path(failure.file), errno);
  std::vector<std::pair<std::string, bool>> states;
  for (const cfg_interface &intf : tables().interfaces) {
    std::string state = state_of(text, intf.name);
    // A recorded state overrides the configured flag; any recorded word but "up" counts as down.
    bool up = state.empty() ? (intf.flags & CFG_INTF_FLAG_UP) != 0 : state == "up";
    states.emplace_back(intf.name, up);
  }
  return states;
}

bool power_up_interfaces() {
  bool all = true;
  std::vector<std::pair<std::string, bool>> now = interface_states();
  for (const cfg_interface &intf : tables().interfaces) {
    const bool configured_up = (intf.flags & CFG_INTF_FLAG_UP) != 0;
    for (const auto &[name, up] : now) {
      // change_state() stands left of `&&` so that one failure does not keep the remaining
      // interfaces from being tried.
      if (name == intf.name && up != configured_up)
        all = change_state(intf.name, configured_up ? "up" : "down") && all;
    }
  }
  return all;
}

}  // namespace sim

extern "C" {

int if_list_all_dev(if_dev_callback callback, void *) {
  if (callback == nullptr) return -1;
  if_dev_record loopback{nullptr, nullptr, sim::kLoopback};
  // The record is a local, so its pointer is good only during the callback.
  callback(&loopback);
  for (const cfg_interface &intf : sim::tables().interfaces) {
    if_dev_record device{nullptr, nullptr, intf.name};
    callback(&device);
  }
  return 0;
}

int if_up(const char *name) { return sim::change_state(name, "up") ? 0 : -1; }

int if_down(const char *name) { return sim::change_state(name, "down") ? 0 : -1; }

}  // extern "C"
