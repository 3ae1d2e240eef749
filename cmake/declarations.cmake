# SPDX-License-Identifier: Apache-2.0
# Reads what a public C header declares, for the build (which exports exactly the
# declared names) and for the ABI guard (which holds the library, the headers and
# abi/ together). Both must read a header the same way, so this is the one reader.
#
# Inside these functions a ";" of C is kept as "<semicolon>", since CMake's lists
# split at ";". A header is named as it is installed, "fips/<file>".

# The header's text with comments, preprocessor lines and line breaks gone.
function(fips_header_text header out_var)
  file(READ ${header} text)
  string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" " " text "${text}")
  string(REGEX REPLACE "//[^\n]*" " " text "${text}")
  string(REGEX REPLACE "(^|\n)[ \t]*#[^\n]*" "\n" text "${text}")
  string(REPLACE ";" "<semicolon>" text "${text}")
  string(REGEX REPLACE "[ \t\r\n]+" " " text "${text}")
  set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

# The name a declaration declares: the first function name before "(" that is not
# an attribute, the variable of an extern declaration, or the record of a typedef.
function(fips_declared_name statement out_var)
  set(name "")
  if(statement MATCHES "^typedef struct ([A-Za-z0-9_]+)")
    set(name "${CMAKE_MATCH_1}")
  elseif(statement MATCHES "\\(")
    string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*\\(" calls "${statement}")
    foreach(call IN LISTS calls)
      if(NOT call MATCHES "^__")
        string(REPLACE "(" "" name "${call}")
        break()
      endif()
    endforeach()
  elseif(statement MATCHES "^extern .*[^A-Za-z0-9_]([A-Za-z_][A-Za-z0-9_]*) *(<semicolon>)?$")
    set(name "${CMAKE_MATCH_1}")
  endif()
  set(${out_var} "${name}" PARENT_SCOPE)
endfunction()

# The functions and variables the headers declare, as "fips/<file>: <declaration>"
# with the linkage macros dropped. With MARKER (FIPS_API) only the declarations
# that start with it count, and the headers' public records are added; without,
# every function and extern variable does.
function(fips_header_declarations out_var)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "MARKER" "HEADERS")
  set(entries "")
  foreach(header IN LISTS arg_HEADERS)
    get_filename_component(file "${header}" NAME)
    fips_header_text(${header} text)
    set(statements "")
    if(arg_MARKER)
      string(REGEX MATCHALL "typedef struct [A-Za-z0-9_]+ {[^}]*} [A-Za-z0-9_]+<semicolon>" records "${text}")
      string(REGEX MATCHALL "${arg_MARKER} [^<]*<semicolon>" marked "${text}")
      foreach(statement IN LISTS records marked)
        string(REGEX REPLACE "^${arg_MARKER} " "" statement "${statement}")
        list(APPEND statements "${statement}")
      endforeach()
    else()
      string(REPLACE "extern \"C\" {" " " text "${text}")
      string(REGEX REPLACE "(struct|union|enum) ([A-Za-z0-9_]+ )?{[^{}]*}" "\\1 \\2" text "${text}")
      string(REPLACE "<semicolon>" "<semicolon>;" pieces "${text}")
      foreach(statement IN LISTS pieces)
        string(REGEX REPLACE "^[ }]+" "" statement "${statement}")
        if(statement MATCHES "^typedef " OR NOT statement MATCHES "(\\(|^extern )")
          continue()
        endif()
        list(APPEND statements "${statement}")
      endforeach()
    endif()
    foreach(statement IN LISTS statements)
      string(REPLACE " FIPS_NOEXCEPT" "" statement "${statement}")
      list(APPEND entries "fips/${file}: ${statement}")
    endforeach()
  endforeach()
  set(${out_var} "${entries}" PARENT_SCOPE)
endfunction()

# The names of such entries that a library defines (records declare none), sorted.
function(fips_declared_names entries out_var)
  set(names "")
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE "^[^:]*: " "" statement "${entry}")
    if(statement MATCHES "^typedef ")
      continue()
    endif()
    fips_declared_name("${statement}" name)
    if(NOT name STREQUAL "")
      list(APPEND names ${name})
    endif()
  endforeach()
  list(SORT names)
  set(${out_var} "${names}" PARENT_SCOPE)
endfunction()
