# Release tooling: the API reference (target docs) and the checked-in ABI lists
# (target abi-update, which rewrites abi/ from the built library and the headers).
find_program(FIPS_DOXYGEN_EXECUTABLE doxygen)
configure_file(${PROJECT_SOURCE_DIR}/docs/Doxyfile.in ${PROJECT_BINARY_DIR}/docs/Doxyfile @ONLY)
if(FIPS_DOXYGEN_EXECUTABLE)
  add_custom_target(docs
    COMMAND ${FIPS_DOXYGEN_EXECUTABLE} ${PROJECT_BINARY_DIR}/docs/Doxyfile
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}/docs
    COMMENT "API reference in ${PROJECT_BINARY_DIR}/docs/html"
    VERBATIM)
endif()

add_custom_target(abi-update
  COMMAND ${CMAKE_COMMAND} -DMODE=update -DLIBRARY=$<TARGET_FILE:fips> -DHEADERS=${PROJECT_SOURCE_DIR}/include
          -DLIST_DIR=${PROJECT_SOURCE_DIR}/abi -DNODE=${FIPS_VERSION_NODE} -P ${PROJECT_SOURCE_DIR}/cmake/abi.cmake
  DEPENDS fips
  COMMENT "Rewriting abi/libfips.symbols and abi/libfips.prototypes from the build"
  VERBATIM)
