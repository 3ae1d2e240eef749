# SPDX-License-Identifier: Apache-2.0
# The firmware verification key is build-time data. FIPS_FIRMWARE_KEY_DER names
# the public key (a DER RSAPublicKey) that libfips embeds; left empty, the build
# makes a demo key pair in the build tree (a developer build only: configure
# warns). FIPS_FIRMWARE_SIGNING_KEY names the private half that the simulator
# signs its images with; it is installed as the simulator's data and reaches
# libfips-sim and fipsctl only, never libfips. keys/ holds a demo pair to name
# where a build must not invent one (the Debian packages): its private half is
# public, so a library built with it verifies images anyone can sign.
set(FIPS_FIRMWARE_KEY_DER "" CACHE FILEPATH "DER RSAPublicKey (2048-bit, 270 bytes) that verifies firmware images")
set(FIPS_FIRMWARE_SIGNING_KEY "" CACHE FILEPATH
    "Private PEM key with which the simulator signs images (the demo key when empty and no DER is given)")

find_program(FIPS_OPENSSL_EXECUTABLE openssl REQUIRED)

set(FIPS_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${FIPS_GENERATED_DIR})

# Runs the openssl tool; on failure stops with `reason`.
function(fips_openssl reason)
  execute_process(COMMAND ${FIPS_OPENSSL_EXECUTABLE} ${ARGN}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "firmware key: ${reason}\n(openssl ${ARGN}: ${err})")
  endif()
  set(openssl_output "${out}" PARENT_SCOPE)
endfunction()

if(FIPS_FIRMWARE_KEY_DER STREQUAL "")
  # The demo pair is made once per build tree and kept, so that a unit signed
  # by one build still verifies after a reconfigure.
  set(demo_pem ${CMAKE_BINARY_DIR}/firmware_key/demo_firmware_key.pem)
  set(demo_der ${CMAKE_BINARY_DIR}/firmware_key/demo_firmware_key.der)
  if(NOT EXISTS ${demo_pem})
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/firmware_key)
    fips_openssl("cannot make the demo key pair" genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -pkeyopt rsa_keygen_pubexp:65537
                 -out ${demo_pem})
    file(CHMOD ${demo_pem} PERMISSIONS OWNER_READ OWNER_WRITE)
    file(REMOVE ${demo_der})
  endif()
  if(NOT EXISTS ${demo_der})
    fips_openssl("cannot write the demo public key" rsa -in ${demo_pem} -RSAPublicKey_out -outform DER -out ${demo_der})
  endif()
  set(firmware_der ${demo_der})
  # Said on every configure, not only on the one that made the pair.
  message(WARNING "firmware key: FIPS_FIRMWARE_KEY_DER is not set, so libfips trusts a key pair generated "
                  "for this build tree (${CMAKE_BINARY_DIR}/firmware_key), whose private half stays there: "
                  "a development build only. Anything shipped names its key (-DFIPS_FIRMWARE_KEY_DER).")
  if(FIPS_FIRMWARE_SIGNING_KEY STREQUAL "")
    set(signing_pem "${demo_pem}")
  else()
    set(signing_pem "${FIPS_FIRMWARE_SIGNING_KEY}")
  endif()
else()
  set(firmware_der "${FIPS_FIRMWARE_KEY_DER}")
  set(signing_pem "${FIPS_FIRMWARE_SIGNING_KEY}")
endif()

# The key must be what the verification decodes: a 270-byte RSAPublicKey with a
# 2048-bit modulus and exponent 65537.
if(NOT EXISTS ${firmware_der})
  message(FATAL_ERROR "firmware key: ${firmware_der} does not exist")
endif()
file(SIZE ${firmware_der} der_size)
if(NOT der_size EQUAL 270)
  message(FATAL_ERROR "firmware key: ${firmware_der} is ${der_size} bytes; a 2048-bit RSAPublicKey in DER is 270")
endif()
fips_openssl("${firmware_der} is not a DER-encoded RSAPublicKey"
             rsa -RSAPublicKey_in -inform DER -in ${firmware_der} -noout -text)
if(NOT openssl_output MATCHES "Public-Key: \\(2048 bit\\)" OR NOT openssl_output MATCHES "Exponent: 65537 ")
  message(FATAL_ERROR "firmware key: ${firmware_der} is not a 2048-bit RSA public key with exponent 65537")
endif()
# Canonical DER: re-encoding gives the same bytes, so no odd encoding slips through the size check.
fips_openssl("${firmware_der} is not a DER-encoded RSAPublicKey"
             rsa -RSAPublicKey_in -inform DER -in ${firmware_der} -RSAPublicKey_out -outform DER
             -out ${FIPS_GENERATED_DIR}/firmware_key.check.der)
file(SHA256 ${firmware_der} der_hash)
file(SHA256 ${FIPS_GENERATED_DIR}/firmware_key.check.der check_hash)
file(REMOVE ${FIPS_GENERATED_DIR}/firmware_key.check.der)
if(NOT der_hash STREQUAL check_hash)
  message(FATAL_ERROR "firmware key: ${firmware_der} is not a DER-encoded RSAPublicKey")
endif()

if(NOT "${signing_pem}" STREQUAL "")
  if(NOT EXISTS ${signing_pem})
    message(FATAL_ERROR "firmware key: signing key ${signing_pem} does not exist")
  endif()
  # A signing key that does not match would make every simulated image fail its check.
  fips_openssl("${signing_pem} is not an RSA private key" rsa -in ${signing_pem} -RSAPublicKey_out -outform DER -out ${FIPS_GENERATED_DIR}/signing_key.pub.der)
  file(SHA256 ${FIPS_GENERATED_DIR}/signing_key.pub.der signing_hash)
  file(REMOVE ${FIPS_GENERATED_DIR}/signing_key.pub.der)
  if(NOT signing_hash STREQUAL der_hash)
    message(FATAL_ERROR "firmware key: ${signing_pem} is not the private half of ${firmware_der}")
  endif()
endif()
# The tree's demo key is named, not invented, but its private half is public.
file(SHA256 ${PROJECT_SOURCE_DIR}/keys/demo_firmware_key.der tree_demo_hash)
if(der_hash STREQUAL tree_demo_hash)
  message(WARNING "firmware key: libfips trusts the demo key of keys/, whose private half anyone can "
                  "read: for development and evaluation only.")
endif()
set(FIPS_FIRMWARE_SIGNING_PEM "${signing_pem}" CACHE INTERNAL "")
# Where the simulator reads its signing key once installed (the build tree's
# programs are pointed at ${signing_pem} by LIBFIPS_SIM_SIGNING_KEY).
set(FIPS_SIM_SIGNING_KEY_DATA libfips-sim/firmware_signing_key.pem CACHE INTERNAL "")
if("${signing_pem}" STREQUAL "")
  set(FIPS_SIM_SIGNING_KEY_INSTALLED "" CACHE INTERNAL "")
else()
  set(FIPS_SIM_SIGNING_KEY_INSTALLED "${CMAKE_INSTALL_FULL_DATADIR}/${FIPS_SIM_SIGNING_KEY_DATA}" CACHE INTERNAL "")
endif()
set(FIPS_FIRMWARE_DER_FILE "${firmware_der}" CACHE INTERNAL "")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${firmware_der})

# The embedded copy: a header with the 270 bytes, regenerated whenever the key changes.
file(READ ${firmware_der} der_hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1, " der_bytes "${der_hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f], ){12})" "\\1\n    " der_bytes "${der_bytes}")
file(CONFIGURE OUTPUT ${FIPS_GENERATED_DIR}/firmware_key_der.h CONTENT
"// Generated from the build's firmware key; do not edit.
#pragma once

#include <cstddef>

namespace fips_build {

constexpr std::size_t kFirmwareKeyDerSize = 270;
constexpr unsigned char kFirmwareKeyDer[kFirmwareKeyDerSize] = {
    ${der_bytes}};

}  // namespace fips_build
" @ONLY)

# The tests run the build tree's programs before any install: ctest points the
# simulator at the build's own signing key.
if(NOT "${signing_pem}" STREQUAL "")
  file(CONFIGURE OUTPUT ${FIPS_GENERATED_DIR}/signing_key_for_tests.cmake
       CONTENT "set(ENV{LIBFIPS_SIM_SIGNING_KEY} \"@signing_pem@\")\n" @ONLY)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES
               ${FIPS_GENERATED_DIR}/signing_key_for_tests.cmake)
endif()
