# SPDX-License-Identifier: Apache-2.0
# fipsctl's boundary: every header it includes is its own, a public one
# (include/fips/), the util layer's (src/util/), the SP 800-90B library's
# (sp800_90b/) or one of the simulator's C++
# interface (FIPS_SIM_TOOL_INTERFACE); a system header is anything else. The
# library's other layers and the simulator's own headers stay out of reach, so
# a constant the tool needs is named where the boundary lets it see it. The
# command-line library (CLI/) is read by the frame's .cpp files alone.
#   cmake -DROOT=<repository> -DSIM_INTERFACE=<a;b> -DSTAMP=<file> -P check_includes.cmake
cmake_minimum_required(VERSION 3.25)
set(tool ${ROOT}/tools/fipsctl)
file(GLOB_RECURSE sources ${tool}/*.cpp ${tool}/*.h)
set(faults "")
foreach(source IN LISTS sources)
  file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include")
  get_filename_component(here ${source} DIRECTORY)
  file(RELATIVE_PATH shown ${ROOT} ${source})
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"]")
      list(APPEND faults "${shown}: an include the check cannot read: ${line}")
      continue()
    endif()
    set(name ${CMAKE_MATCH_1})
    if(name MATCHES "(^|/)\\.\\.(/|$)")
      list(APPEND faults "${shown}: ${name} climbs out of its folder")
    elseif(name MATCHES "^CLI/")
      # The command-line library's headers cost each file that reads them seconds to
      # compile and to lint: only the frame's own sources read them.
      if(NOT shown MATCHES "^tools/fipsctl/frame/[^/]+\\.cpp$")
        list(APPEND faults "${shown}: ${name} is read by the frame's sources alone")
      endif()
    elseif(EXISTS ${here}/${name} OR EXISTS ${tool}/${name})
      # The tool's own.
    elseif(name MATCHES "^fips/" AND EXISTS ${ROOT}/include/${name})
    elseif(name MATCHES "^util/" AND EXISTS ${ROOT}/src/${name})
    elseif(name MATCHES "^sp800_90b/" AND EXISTS ${ROOT}/${name})
    elseif(name IN_LIST SIM_INTERFACE)
    elseif(EXISTS ${ROOT}/src/${name} OR EXISTS ${ROOT}/${name} OR EXISTS ${ROOT}/include/${name})
      list(APPEND faults "${shown}: ${name} is beyond fipsctl's boundary")
    endif()
  endforeach()
endforeach()
if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "fipsctl includes what it may not:\n  ${text}")
endif()
file(TOUCH ${STAMP})
