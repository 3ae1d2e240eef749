# SPDX-License-Identifier: Apache-2.0
# Formats one man page with man-db and fails on any warning it prints.
find_program(MAN man REQUIRED)
execute_process(COMMAND ${CMAKE_COMMAND} -E env MANWIDTH=80 MANPAGER=cat PAGER=cat LC_ALL=C.UTF-8
                        ${MAN} --warnings -l ${PAGE}
  RESULT_VARIABLE status OUTPUT_VARIABLE page ERROR_VARIABLE warnings INPUT_FILE /dev/null)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "man --warnings -l ${PAGE} (status ${status}):\n${warnings}")
endif()
string(LENGTH "${page}" length)
if(length LESS 200)
  message(FATAL_ERROR "man -l ${PAGE} rendered almost nothing:\n${page}")
endif()
message(STATUS "${PAGE}: ${length} characters, no warnings")
