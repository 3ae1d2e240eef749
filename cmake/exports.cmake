# SPDX-License-Identifier: Apache-2.0
# The exported names come from the public headers: libfips.so exports exactly the
# FIPS_API declarations of include/fips/*.h, libfips-sim.so every name declared by
# the headers of what it binds. From them come the linker version scripts and the
# lists the symbol checks expect, so a new export is written in its header and in
# abi/, whose checked-in lists are the guard that the change is meant.
# Every name of a library sits in one version node (LIBFIPS_<major> for libfips).
include(${CMAKE_CURRENT_LIST_DIR}/declarations.cmake)

set(FIPS_VERSION_NODE LIBFIPS_${PROJECT_VERSION_MAJOR})
file(GLOB FIPS_PUBLIC_HEADERS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/include/fips/*.h)
list(SORT FIPS_PUBLIC_HEADERS)
# Comma-separated for the ABI guard's command line.
list(JOIN FIPS_PUBLIC_HEADERS "," FIPS_ABI_HEADERS)

# fips_version_script(<script> <names file> NODE <node> [MARKER <macro>] HEADERS <header>...)
# writes the version script of the names the headers declare, and the names one a line.
function(fips_version_script script names_file)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "NODE;MARKER" "HEADERS")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${arg_HEADERS})
  fips_header_declarations(declarations MARKER "${arg_MARKER}" HEADERS ${arg_HEADERS})
  fips_declared_names("${declarations}" names)
  list(REMOVE_DUPLICATES names)
  if(names STREQUAL "")
    message(FATAL_ERROR "${arg_HEADERS} declare no exported name; the header reader is wrong")
  endif()
  list(JOIN names ";\n    " globals)
  file(CONFIGURE OUTPUT ${script}
    CONTENT "${arg_NODE} {\n  global:\n    ${globals};\n  local:\n    *;\n};\n" @ONLY)
  list(JOIN names "\n" joined)
  file(CONFIGURE OUTPUT ${names_file} CONTENT "${joined}\n" @ONLY)
endfunction()

# How often MARKER stands in the headers' code, counted apart from the reader of
# the declarations: the symbol check holds the two together, so a declaration the
# reader passed over cannot leave the library one export short unnoticed.
function(fips_marker_count out_var)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "MARKER" "HEADERS")
  set(count 0)
  foreach(header IN LISTS arg_HEADERS)
    fips_header_text(${header} text)
    string(REGEX MATCHALL "(^|[^A-Za-z0-9_])${arg_MARKER}[^A-Za-z0-9_]" hits "${text}")
    list(LENGTH hits found)
    math(EXPR count "${count} + ${found}")
  endforeach()
  set(${out_var} ${count} PARENT_SCOPE)
endfunction()
fips_marker_count(FIPS_EXPORT_COUNT MARKER FIPS_API HEADERS ${FIPS_PUBLIC_HEADERS})
