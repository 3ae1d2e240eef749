// SPDX-License-Identifier: Apache-2.0
// fipsctl: the operator's tool for the FIPS-CC mode, on a simulated unit.
#include <exception>
#include <iostream>

#include "frame/tool.h"

int main(int argc, char **argv) {
  int status = fipsctl::kFailure;
  try {
    fipsctl::Tool tool;
    fipsctl::add_mode_commands(tool);
    fipsctl::add_status_commands(tool);
    fipsctl::add_zeroization_commands(tool);
    fipsctl::add_errormode_commands(tool);
    fipsctl::add_encoding_commands(tool);
    fipsctl::add_lookahead_commands(tool);
    fipsctl::add_integrity_commands(tool);
    fipsctl::add_selftest_commands(tool);
    fipsctl::add_selftest_sequence(tool);
    fipsctl::add_entropy_commands(tool);
    fipsctl::add_collection_commands(tool);
    fipsctl::add_seeding_commands(tool);
    fipsctl::add_rng_test_commands(tool);
    status = tool.run(argc, argv);
  } catch (const std::exception &) {
    // The exception's own text is the parser's or the library's jargon.
    std::cerr << "fipsctl: an internal error stopped the tool\n";
  }
  return fipsctl::finish_output(status);
}
