# SPDX-License-Identifier: Apache-2.0
# The registration of a shell test: bash runs SCRIPT (relative to the calling folder) with
# ARGS. QUICK has the sanitizer build run a long script on a fixed subset of its points
# (FIPS_TEST_QUICK=1, which tests/support/session.sh reads): that build is many times
# slower, and what its checks find shows on a few points of each kind as on all of them.
# COST is about the seconds a run takes: ctest starts the dearest tests first, so that no
# long one starts last and leaves the other cores idle at the end.
#   fips_shell_test(NAME SCRIPT [ARGS ...] [TIMEOUT SECONDS] [COST SECONDS] [ENVIRONMENT VAR=VALUE ...]
#                   [LABELS ...] [QUICK] [RUN_SERIAL])
function(fips_shell_test name script)
  cmake_parse_arguments(PARSE_ARGV 2 shell "QUICK;RUN_SERIAL" "TIMEOUT;COST" "ARGS;ENVIRONMENT;LABELS")
  if(shell_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "fips_shell_test(${name}): unknown arguments ${shell_UNPARSED_ARGUMENTS}")
  endif()
  add_test(NAME ${name} COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/${script} ${shell_ARGS})
  if(NOT shell_TIMEOUT)
    set(shell_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${shell_TIMEOUT})
  set(environment ${shell_ENVIRONMENT})
  if(shell_QUICK AND FIPS_SANITIZE)
    list(APPEND environment FIPS_TEST_QUICK=1)
  endif()
  if(environment)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}")
  endif()
  if(shell_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${shell_LABELS}")
  endif()
  if(shell_COST)
    set_tests_properties(${name} PROPERTIES COST ${shell_COST})
  endif()
  if(shell_RUN_SERIAL)
    set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
  endif()
endfunction()
