# SPDX-License-Identifier: Apache-2.0
# Runs the ABI check on a changed library or header and passes only when the check
# fails and names the change (EXPECT, a regular expression) and how to update.
# HEADER_CHANGE "old|new" edits a copy of the headers in WORK first.
set(headers ${HEADERS})
if(NOT HEADER_CHANGE STREQUAL "")
  string(REPLACE "|" ";" change "${HEADER_CHANGE}")
  list(GET change 0 old)
  list(GET change 1 new)
  file(REMOVE_RECURSE ${WORK})
  file(COPY ${HEADERS}/fips DESTINATION ${WORK}/include)
  set(headers ${WORK}/include)
  set(edited FALSE)
  file(GLOB copies ${headers}/fips/*.h)
  foreach(copy IN LISTS copies)
    file(READ ${copy} text)
    string(FIND "${text}" "${old}" at)
    if(at GREATER_EQUAL 0)
      string(REPLACE "${old}" "${new}" text "${text}")
      file(WRITE ${copy} "${text}")
      set(edited TRUE)
    endif()
  endforeach()
  if(NOT edited)
    message(FATAL_ERROR "no header holds '${old}'; the case no longer changes anything")
  endif()
endif()

execute_process(
  COMMAND ${CMAKE_COMMAND} -DMODE=check -DLIBRARY=${LIBRARY} -DHEADERS=${headers} -DLIST_DIR=${LIST_DIR}
          -DNODE=${NODE} -P ${CMAKE_CURRENT_LIST_DIR}/../../cmake/abi.cmake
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
