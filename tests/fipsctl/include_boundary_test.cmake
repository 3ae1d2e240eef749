# SPDX-License-Identifier: Apache-2.0
# fipsctl's include check on a small tree of its own: each include beyond the
# boundary is named, and nothing the tool may include is; the command-line
# library is read by the frame's sources only, never through a header.
#   cmake -DCHECK=<check_includes.cmake> -DWORK=<scratch directory> -P include_boundary_test.cmake
file(REMOVE_RECURSE ${WORK})
foreach(header tools/fipsctl/frame/own.h include/fips/public.h src/util/facts.h src/mode/internal.h
        src/entropy/seeding.h sim/sim.h sim/own.h tests/support/fixture.h)
  file(WRITE ${WORK}/${header} "#pragma once\n")
endforeach()
file(WRITE ${WORK}/tools/fipsctl/commands/mixed.cpp [=[
#include <vector>
#include "frame/own.h"
#include "fips/public.h"
#include "util/facts.h"
#include "sim/sim.h"
#include "mode/internal.h"
#include "entropy/seeding.h"
#include "sim/own.h"
#include "tests/support/fixture.h"
#include "../../../src/util/facts.h"
#include <mode/internal.h>
#include <CLI/CLI.hpp>
]=])
file(WRITE ${WORK}/tools/fipsctl/frame/spread.h "#pragma once\n#include <CLI/CLI.hpp>\n")
# The tool's own headers may also be named from beside them.
file(WRITE ${WORK}/tools/fipsctl/frame/own.cpp "#include \"own.h\"\n#include <CLI/CLI.hpp>\n")

execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${WORK} -DSIM_INTERFACE=sim/sim.h -DSTAMP=${WORK}/stamp -P ${CHECK}
  RESULT_VARIABLE result ERROR_VARIABLE said)
if(result EQUAL 0 OR EXISTS ${WORK}/stamp)
  message(FATAL_ERROR "the check let a tree with includes beyond the boundary pass")
endif()
set(refused "mode/internal.h is beyond" "entropy/seeding.h is beyond" "sim/own.h is beyond"
  "tests/support/fixture.h is beyond" "../../../src/util/facts.h climbs out"
  "CLI/CLI.hpp is read by the frame's sources alone")
foreach(line IN LISTS refused)
  string(FIND "${said}" "tools/fipsctl/commands/mixed.cpp: ${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the check did not name \"${line}\":\n${said}")
  endif()
endforeach()
string(FIND "${said}" "tools/fipsctl/frame/spread.h: CLI/CLI.hpp is read by the frame's sources alone" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the check let a frame header read the command-line library:\n${said}")
endif()
# <mode/internal.h> is refused too: the same header whatever the quotes.
string(REGEX MATCHALL "mode/internal.h is beyond" twice "${said}")
list(LENGTH twice count)
if(NOT count EQUAL 2)
  message(FATAL_ERROR "the check did not refuse <mode/internal.h>:\n${said}")
endif()
foreach(allowed "mixed.cpp: frame/own.h" "mixed.cpp: fips/public.h" "mixed.cpp: util/facts.h"
        "mixed.cpp: sim/sim.h" "mixed.cpp: vector" "own.cpp:")
  string(FIND "${said}" "${allowed}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "the check refused what the tool may include (${allowed}):\n${said}")
  endif()
endforeach()

# Once the refused includes are gone, the same tree passes.
file(REMOVE ${WORK}/tools/fipsctl/frame/spread.h)
file(WRITE ${WORK}/tools/fipsctl/commands/mixed.cpp
  "#include <vector>\n#include \"frame/own.h\"\n#include \"fips/public.h\"\n#include \"util/facts.h\"\n#include \"sim/sim.h\"\n")
execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${WORK} -DSIM_INTERFACE=sim/sim.h -DSTAMP=${WORK}/stamp -P ${CHECK}
  RESULT_VARIABLE result ERROR_VARIABLE said)
if(NOT result EQUAL 0 OR NOT EXISTS ${WORK}/stamp)
  message(FATAL_ERROR "the check refused a tree within the boundary:\n${said}")
endif()
