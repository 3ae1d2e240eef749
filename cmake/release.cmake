# SPDX-License-Identifier: Apache-2.0
# Release tooling: the API reference (target docs) and the checked-in ABI lists
# (target abi-update, which rewrites abi/ from the built libraries and the headers).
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
  COMMAND ${CMAKE_COMMAND} -DMODE=update -DLIBRARY=$<TARGET_FILE:fips> -DHEADERS=${FIPS_ABI_HEADERS} -DMARKER=FIPS_API
          -DSYMBOLS=${PROJECT_SOURCE_DIR}/abi/libfips.symbols -DPROTOTYPES=${PROJECT_SOURCE_DIR}/abi/libfips.prototypes
          -DNODE=${FIPS_VERSION_NODE} -P ${PROJECT_SOURCE_DIR}/cmake/abi.cmake
  COMMAND ${CMAKE_COMMAND} -DMODE=update -DLIBRARY=$<TARGET_FILE:fips_sim> -DHEADERS=${FIPS_SIM_ABI_HEADERS}
          -DSYMBOLS=${PROJECT_SOURCE_DIR}/abi/libfips-sim.symbols -DNODE=${FIPS_SIM_VERSION_NODE}
          -P ${PROJECT_SOURCE_DIR}/cmake/abi.cmake
  DEPENDS fips fips_sim
  COMMENT "Rewriting abi/libfips.symbols, abi/libfips.prototypes and abi/libfips-sim.symbols from the build"
  VERBATIM)
