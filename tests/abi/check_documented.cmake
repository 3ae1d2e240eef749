# SPDX-License-Identifier: Apache-2.0
# Every public header is a documented file (doxygen warns about undocumented
# functions only in documented files), and doxygen renders them without a warning.
foreach(header IN LISTS HEADERS)
  file(READ ${header} text)
  if(NOT text MATCHES "@file")
    message(FATAL_ERROR "${header} has no @file comment: doxygen would pass over its functions")
  endif()
endforeach()
if(NOT DOXYGEN)
  message(FATAL_ERROR "doxygen is not installed (scripts/deps.sh installs it)")
endif()
execute_process(COMMAND ${DOXYGEN} ${DOXYFILE} RESULT_VARIABLE status ERROR_VARIABLE warnings)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "the API documentation is incomplete:\n${warnings}")
endif()
message(STATUS "every public declaration is documented")
