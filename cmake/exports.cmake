# SPDX-License-Identifier: Apache-2.0
# The exported names live in one list per subsystem (src/<subsystem>/exports.txt).
# From them come the linker version script of libfips.so and the expected list
# of the symbol check, so a name is exported exactly when it is listed.
# Every name sits in one version node, LIBFIPS_<major>; the checked-in ABI list
# (abi/) records each name with it.
set(FIPS_VERSION_NODE LIBFIPS_${PROJECT_VERSION_MAJOR})
set_property(GLOBAL PROPERTY FIPS_EXPORT_LISTS "")

function(fips_exports list_file)
  set_property(GLOBAL APPEND PROPERTY FIPS_EXPORT_LISTS ${CMAKE_CURRENT_SOURCE_DIR}/${list_file})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list_file})
endfunction()

function(fips_write_export_files version_script names_file)
  get_property(lists GLOBAL PROPERTY FIPS_EXPORT_LISTS)
  set(names "")
  foreach(list_file IN LISTS lists)
    file(STRINGS ${list_file} lines REGEX "^[a-z_][a-z0-9_]*$")
    list(APPEND names ${lines})
  endforeach()
  list(SORT names)
  list(REMOVE_DUPLICATES names)
  set(script "${FIPS_VERSION_NODE} {\n  global:\n")
  foreach(name IN LISTS names)
    string(APPEND script "    ${name};\n")
  endforeach()
  string(APPEND script "  local:\n    *;\n};\n")
  file(CONFIGURE OUTPUT ${version_script} CONTENT "${script}" @ONLY)
  list(JOIN names "\n" joined)
  file(CONFIGURE OUTPUT ${names_file} CONTENT "${joined}\n" @ONLY)
endfunction()
