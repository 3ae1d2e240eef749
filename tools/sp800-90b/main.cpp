// SPDX-License-Identifier: Apache-2.0
// sp800-90b: the SP 800-90B assessment as a program of its own, whose subcommands
// take the reference tool's programs' options and print their layout, so that a
// laboratory's scripts change only the program's name.
#include <cstdio>
#include <cstring>

#include "commands.h"
#include "tool_output.h"
#include "usage.h"

namespace sp800_90b_tool {

int usage_error(const char *synopsis) {
  std::fprintf(stderr, "Usage: %s\n(see sp800-90b(1))\n", synopsis);
  return kError;
}

}  // namespace sp800_90b_tool

int main(int argc, char **argv) {
  namespace t = sp800_90b_tool;
  struct Subcommand {
    const char *name;
    int (*run)(int, char **);
  };
  static const Subcommand kSubcommands[] = {{"non-iid", t::non_iid_command},
                                            {"iid", t::iid_command},
                                            {"restart", t::restart_command},
                                            {"conditioning", t::conditioning_command},
                                            {"transpose", t::transpose_command}};
  auto version = [] {
    std::printf("sp800-90b %s\n", t::kToolVersion);
    return t::output_flushed() ? t::kDone : t::kError;
  };
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) return version();
  if (argc >= 2)
    for (const Subcommand &s : kSubcommands) {
      if (std::strcmp(argv[1], s.name) != 0) continue;
      // As each reference program does, a subcommand takes --version too.
      if (argc == 3 && std::strcmp(argv[2], "--version") == 0) return version();
      return s.run(argc - 1, argv + 1);
    }
  std::fprintf(stderr,
               "Usage: sp800-90b non-iid|iid|restart|conditioning|transpose [OPTION...] ARGUMENT...\n"
               "       sp800-90b --version\n(see sp800-90b(1))\n");
  return t::kError;
}
