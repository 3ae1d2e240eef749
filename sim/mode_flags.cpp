// The mode flags of the simulated unit, in <unit>/sim/flags.
#include <cstdio>
#include <sstream>

#include "platform/appliance.h"
#include "sim/locked_file.h"
#include "sim/sim.h"

namespace sim {
namespace {

std::string flags_path() { return unit_path("sim/flags"); }

Flags parse(const std::string &text) {
  Flags flags;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    int value = 0;
    if (std::sscanf(line.c_str(), "fips_mode=%d", &value) == 1) flags.fips_mode = value;
    if (std::sscanf(line.c_str(), "fips_cc=%d", &value) == 1) flags.fips_cc = value;
    if (std::sscanf(line.c_str(), "entropy_token=%d", &value) == 1) flags.entropy_token = value;
  }
  return flags;
}

std::string format(const Flags &flags) {
  return "fips_mode=" + std::to_string(flags.fips_mode) + "\nfips_cc=" + std::to_string(flags.fips_cc) +
         "\nentropy_token=" + std::to_string(flags.entropy_token) + "\n";
}

void update(void (*change)(Flags &, int), int value) {
  with_locked_file(flags_path(), [&](std::string &text) {
    Flags flags = parse(text);
    change(flags, value);
    text = format(flags);
  });
}

}  // namespace

Flags read_flags() {
  Flags flags;
  with_locked_file(flags_path(), [&](std::string &text) { flags = parse(text); });
  return flags;
}

void set_fips_cc(int on) {
  update([](Flags &f, int v) { f.fips_cc = v != 0 ? 1 : 0; }, on);
}

void restart() {
  update(
      [](Flags &f, int) {
        f.fips_cc = f.fips_mode != 0 ? 1 : 0;
        f.entropy_token = -1;
      },
      0);
}

}  // namespace sim

extern "C" {

int get_init0_fips_mode(void) { return sim::read_flags().fips_mode; }
void set_init0_fips_mode(int on) {
  sim::update([](sim::Flags &f, int v) { f.fips_mode = v; }, on);
}
int get_init0_entropy_token(void) { return sim::read_flags().entropy_token; }
void set_init0_entropy_token(int mode) {
  sim::update([](sim::Flags &f, int v) { f.entropy_token = v; }, mode);
}
int is_fips_cc_enabled(void) { return sim::read_flags().fips_cc != 0 ? 1 : 0; }

}  // extern "C"
