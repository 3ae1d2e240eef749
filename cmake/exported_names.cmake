# SPDX-License-Identifier: Apache-2.0
# Reads the exported names of a shared library, for the scripts that check them.

# Every defined name of the dynamic symbol table as "name@node" ("name@" when it
# carries no version). The node itself shows as an absolute symbol and is skipped.
function(fips_exported_names library out_var)
  execute_process(COMMAND nm -D --defined-only ${library} OUTPUT_VARIABLE table RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "nm failed on ${library}")
  endif()
  string(REPLACE "\n" ";" lines "${table}")
  set(names "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[0-9a-f]* +A ")
      continue()
    endif()
    if(line MATCHES "^[0-9a-f]* +[A-Za-z] +([^@ ]+)@@?([^ ]+)$")
      list(APPEND names "${CMAKE_MATCH_1}@${CMAKE_MATCH_2}")
    elseif(line MATCHES "^[0-9a-f]* +[A-Za-z] +([^@ ]+)$")
      list(APPEND names "${CMAKE_MATCH_1}@")
    endif()
  endforeach()
  list(SORT names)
  set(${out_var} "${names}" PARENT_SCOPE)
endfunction()
