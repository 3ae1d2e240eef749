# SPDX-License-Identifier: Apache-2.0
# Runs libfips-sim's ABI check on a changed library and passes only when the check
# fails, names the change (EXPECT, a regular expression) and says how to update.
execute_process(
  COMMAND ${CMAKE_COMMAND} -DMODE=check -DLIBRARY=${LIBRARY} -DHEADERS=${HEADERS} -DLIST=${LIST} -DNODE=${NODE}
          -P ${CMAKE_CURRENT_LIST_DIR}/../../cmake/sim_abi.cmake
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
string(REGEX REPLACE "\n +" " " flat "${out}")
if(status EQUAL 0)
  message(FATAL_ERROR "the ABI check passed on a changed ABI:\n${out}")
endif()
if(NOT flat MATCHES "${EXPECT}")
  message(FATAL_ERROR "the ABI check failed without naming the change (${EXPECT}):\n${out}")
endif()
if(NOT flat MATCHES "--target abi-update")
  message(FATAL_ERROR "the ABI check failed without saying how to update the list:\n${out}")
endif()
message(STATUS "the ABI check caught it:\n${out}")
