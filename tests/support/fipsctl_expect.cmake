# SPDX-License-Identifier: Apache-2.0
# Helpers for the end-to-end scripts that run fipsctl on a simulated unit.
# The including script sets FIPSCTL and `unit`.

# Runs fipsctl on the unit and requires exit status `status`; keeps what it printed.
function(expect status)
  execute_process(COMMAND ${FIPSCTL} --root ${unit} ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                  ERROR_VARIABLE err TIMEOUT 60)
  if(NOT rc STREQUAL status)
    message(FATAL_ERROR "fipsctl ${ARGN}: exit ${rc}, expected ${status}\n${out}${err}")
  endif()
  set(last_output "${out}${err}" PARENT_SCOPE)
endfunction()

# The last command printed exactly `text`.
function(expect_output text)
  if(NOT last_output STREQUAL text)
    message(FATAL_ERROR "expected \"${text}\", got \"${last_output}\"")
  endif()
endfunction()

# The last command printed `text` somewhere.
function(expect_output_has text)
  string(FIND "${last_output}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "expected \"${text}\" in:\n${last_output}")
  endif()
endfunction()
