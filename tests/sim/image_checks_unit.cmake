# SPDX-License-Identifier: Apache-2.0
# fipsctl against a fresh simulated unit: the installed images pass as signed at
# init and fail after one byte changes; upgrade images are judged by their trailer.
# Run with -DFIPSCTL=<fipsctl> -DUNIT=<scratch directory>.
file(REMOVE_RECURSE ${UNIT})
set(unit ${UNIT})
include(${CMAKE_CURRENT_LIST_DIR}/../support/fipsctl_expect.cmake)

expect(0 init)
expect(0 check-firmware)
expect_output_has("firmware check passed")

file(READ ${UNIT}/data/vmlinuz kernel)
string(SUBSTRING "${kernel}" 1 -1 rest)
file(WRITE ${UNIT}/data/vmlinuz "S${rest}")
expect(1 check-firmware)
expect_output_has("fipsctl: firmware check failed")
expect(0 sign-image)
expect(0 check-firmware)

# An accepted image says which case it was and what became of the signature record.
file(WRITE ${UNIT}/data/upgrade.out "an upgrade image without a trailer\n")
expect(0 check-image /data/upgrade.out)
expect_output("image accepted without a signature trailer (FIPS-CC mode off); no signature record is kept (0)\n")
expect(0 sign-image /data/upgrade.out)
expect(0 check-image /data/upgrade.out)
expect_output("image accepted: signed by the firmware key; its trailer is now the signature record /data/etc/cc_sig.dat (0)\n")
if(NOT EXISTS ${UNIT}/data/etc/cc_sig.dat)
  message(FATAL_ERROR "an accepted signed image leaves no signature record")
endif()
expect(0 check-image /data/upgrade.out)
expect_output_has("the signature record /data/etc/cc_sig.dat already held its trailer (0)")
file(WRITE ${UNIT}/data/unsigned.out "another image without a trailer\n")
expect(0 check-image /data/unsigned.out)
expect_output("image accepted without a signature trailer (FIPS-CC mode off); the signature record /data/etc/cc_sig.dat was removed (0)\n")
if(EXISTS ${UNIT}/data/etc/cc_sig.dat)
  message(FATAL_ERROR "an accepted image without a trailer leaves the old signature record")
endif()
expect(0 check-image /data/upgrade.out)

file(WRITE ${UNIT}/data/older.out "an upgrade image with the older trailer\n")
expect(0 sign-image --trailer-version 1 /data/older.out)
expect(0 check-image /data/older.out)
expect_output("image accepted with a trailer of the older format (not in FIPS-CC mode); its trailer is now the signature record /data/etc/cc_sig.dat (-816)\n")

expect(0 fips-cc on)
expect(1 check-image /data/older.out)
expect_output_has("(-28)")
file(WRITE ${UNIT}/data/plain.out "no trailer\n")
expect(1 check-image /data/plain.out)
expect_output_has("the signature record /data/etc/cc_sig.dat is unchanged (-814)")
expect(0 check-image /data/upgrade.out)

file(REMOVE_RECURSE ${UNIT})
