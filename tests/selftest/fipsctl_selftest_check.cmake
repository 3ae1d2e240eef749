# SPDX-License-Identifier: Apache-2.0
# fipsctl's key-pair and DH commands on a fresh simulated unit, with a key and a
# group made by the openssl tool. Run with -DFIPSCTL= -DOPENSSL= -DWORK=.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(unit ${WORK}/unit)
include(${CMAKE_CURRENT_LIST_DIR}/../support/fipsctl_expect.cmake)

function(openssl)
  execute_process(COMMAND ${OPENSSL} ${ARGN} RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "openssl ${ARGN}: ${err}")
  endif()
endfunction()

# The key and the group lie on the unit, as every file this tool names does.
expect(0 init)
openssl(genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out ${unit}/data/etc/pair.pem)
openssl(genpkey -genparam -algorithm DH -pkeyopt group:ffdhe2048 -out ${unit}/data/etc/group.pem)
set(pair /data/etc/pair.pem)
set(group /data/etc/group.pem)

expect(0 rsa-test ${pair})
expect_output("RSA key-pair test passed (FIPS mode off: not run)\n")
expect(0 enable --seed-hex 00112233445566778899aabbccddeeff)
expect(0 rsa-test ${pair})
expect_output("RSA key-pair test passed\n")
expect(1 rsa-test ${group})
# A host path names the file of that name on the unit: the host's own key is never read.
expect(1 rsa-test ${unit}/data/etc/pair.pem)
expect_output("fipsctl: cannot read an RSA private key from ${unit}/data/etc/pair.pem: No such file or directory\n")
expect(1 dh-check ${unit}/data/etc/group.pem 9)

# 9 is a square with two bits set; 4 a power of two; a sign only before the prefix.
expect(0 dh-check ${group} 9)
expect_output("DH public value accepted\n")
expect(0 dh-check ${group} 0x9)
expect(1 dh-check ${group} 4)
expect_output("fipsctl: DH public value rejected\n")
expect(1 dh-check ${group} -9)
expect(1 dh-check ${group} -0x9)
foreach(malformed 0x-9 -0x-9 0x abc 9z)
  expect(2 dh-check ${group} ${malformed})
  expect_output("fipsctl: Y must be a decimal number or hexadecimal after 0x\n")
endforeach()
expect(1 dh-check ${pair} 9)
file(REMOVE_RECURSE ${WORK})
