# SPDX-License-Identifier: Apache-2.0
# Runs the ABI guard (cmake/abi.cmake) on a changed library or header and passes
# only when the guard fails, names the change (EXPECT, a regular expression) and
# says how to update. HEADER_CHANGE "old|new" first edits a copy of the headers in WORK
# (<semicolon> in it stands for ";").
set(headers "${HEADERS}")
if(NOT HEADER_CHANGE STREQUAL "")
  string(REPLACE "|" ";" change "${HEADER_CHANGE}")
  list(GET change 0 old)
  list(GET change 1 new)
  # A ";" of C would split the case's arguments on its way here.
  string(REPLACE "<semicolon>" ";" new "${new}")
  file(REMOVE_RECURSE ${WORK})
  string(REPLACE "," ";" originals "${HEADERS}")
  set(copies "")
  set(edited FALSE)
  foreach(original IN LISTS originals)
    get_filename_component(file "${original}" NAME)
    file(READ ${original} text)
    string(FIND "${text}" "${old}" at)
    if(at GREATER_EQUAL 0)
      string(REPLACE "${old}" "${new}" text "${text}")
      set(edited TRUE)
    endif()
    file(WRITE ${WORK}/${file} "${text}")
    list(APPEND copies ${WORK}/${file})
  endforeach()
  if(NOT edited)
    message(FATAL_ERROR "no header holds '${old}'; the case no longer changes anything")
  endif()
  list(JOIN copies "," headers)
endif()

set(optional "")
foreach(var IN ITEMS MARKER PROTOTYPES)
  if(DEFINED ${var})
    list(APPEND optional -D${var}=${${var}})
  endif()
endforeach()
execute_process(
  COMMAND ${CMAKE_COMMAND} -DMODE=check -DLIBRARY=${LIBRARY} -DHEADERS=${headers} -DSYMBOLS=${SYMBOLS}
          -DNODE=${NODE} ${optional} -P ${CMAKE_CURRENT_LIST_DIR}/../../cmake/abi.cmake
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
string(REGEX REPLACE "\n +" " " flat "${out}")
if(status EQUAL 0)
  message(FATAL_ERROR "the ABI check passed on a changed ABI:\n${out}")
endif()
if(NOT flat MATCHES "${EXPECT}")
  message(FATAL_ERROR "the ABI check failed without naming the change (${EXPECT}):\n${out}")
endif()
if(NOT flat MATCHES "--target abi-update")
  message(FATAL_ERROR "the ABI check failed without saying how to update the lists:\n${out}")
endif()
message(STATUS "the ABI check caught it:\n${out}")
