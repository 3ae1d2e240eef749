/* SPDX-License-Identifier: Apache-2.0 */
/** @file fips/selftest.h
 * Power-up self-tests: firmware and upgrade-image checks, the RSA key-pair
 * test and the Diffie-Hellman public value check. The OpenSSL types are named
 * by their structs, so this header does not need OpenSSL's. */
#ifndef FIPS_SELFTEST_H
#define FIPS_SELFTEST_H

#include "fips/api.h"

FIPS_BEGIN_DECLS

struct rsa_st;
struct dh_st;
struct bignum_st;

/** Judges an upgrade image by its signature trailer.
 *
 * The trailer is split off into /tmp/trailer.dat and the image checked with it
 * by the platform's image library; in FIPS-CC mode only a fully accepted image
 * passes. When the image is accepted (code 0 with a trailer, or -816), the
 * trailer becomes the unit's signature record /data/etc/cc_sig.dat; an image
 * without a trailer accepted outside FIPS-CC mode removes the record.
 * @param image The image file, used as given; null gives -815.
 * @return 0 accepted; -814 no trailer in FIPS-CC mode, or a bad signature
 *         outside it; -815 the trailer cannot be split off or the check fails;
 *         -816 accepted in the older format (outside FIPS-CC mode only); -823
 *         rejected; -28 not fully accepted in FIPS-CC mode; -26 and -900 an
 *         unexpected answer of the image library. */
FIPS_API int check_image_trailer(const char *image) FIPS_NOEXCEPT;
/** Verifies the installed root file system and kernel against their signatures.
 *
 * /data/rootfs.gz is checked against /data/rootfs.gz.chk first, then
 * /data/vmlinuz against /data/vmlinuz.chk, with the firmware key built into the
 * library (the build setting FIPS_FIRMWARE_KEY_DER).
 * @param option Passed on unchanged to the image library's file check.
 * @return 1 when both verify; 0 when either fails (the kernel is not checked
 *         after a failed root file system) or the built-in key cannot be decoded. */
FIPS_API int fips_check_firmware(int option) FIPS_NOEXCEPT;
/** RSA key-pair consistency test: sign and verify, then wrap and unwrap.
 *
 * Runs only while the platform's FIPS mode flag is set. A failure prints one
 * line on standard output ("RSA sign-verify failed" or "RSA wrap-unwrap test
 * failed", the latter after its reason).
 * @param rsa The key pair (an OpenSSL RSA with both halves); read, not changed.
 *            Null, a key without a modulus, or a modulus longer than 271
 *            bytes, fails the test.
 * @return 1 pass, or FIPS mode off (the key is not looked at); 0 fail. */
FIPS_API int fips_rsa_consistency_test(struct rsa_st *rsa) FIPS_NOEXCEPT;
/** Checks a Diffie-Hellman public value against a safe-prime group (p = 2q + 1).
 *
 * The value must not be negative, must have at least two bits set (so 0, 1 and
 * powers of two fail), must lie below p - 1, and y^q mod p must be 1, with q
 * taken from p; a subgroup order carried by dh is not used.
 * @param dh The group (an OpenSSL DH whose prime is set); read, not changed.
 * @param y The public value (an OpenSSL BIGNUM); read, not changed.
 * @return 1 when y passes; 0 otherwise, also when dh or y is null, dh has no
 *         prime or a big-number operation fails. */
FIPS_API int fips_check_dh_public_key(const struct dh_st *dh, const struct bignum_st *y) FIPS_NOEXCEPT;

FIPS_END_DECLS

#endif
