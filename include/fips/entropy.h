/* SPDX-License-Identifier: Apache-2.0 */
/** @file fips/entropy.h
 * Entropy token, seeding of the random generators, and their self-tests.
 *
 * The entropy-token mode (is_fips_entropy_token_enabled(), FIPS_ENTROPY_TOKEN_*
 * of fips/mode.h) decides whether the USB entropy token is read. The random
 * devices and /data/etc/prng_state are fixed paths, resolved under the
 * platform's root. */
#ifndef FIPS_ENTROPY_H
#define FIPS_ENTROPY_H

#include "fips/api.h"

FIPS_BEGIN_DECLS

/** Reads raw bytes from the USB entropy token.
 *
 * The first accepted token on the USB busses (vendor 0x12d8 product 0x0001, or
 * 0x22a7 0x3001) is opened, started and read until count bytes are gathered;
 * only that token is tried. Each transfer times out after 5 seconds. The
 * entropy-token mode is not consulted and nothing is logged.
 * @param out Receives count bytes; after a failure it may hold some of them.
 * @param count Number of bytes wanted; 0 or less starts the token and reads nothing.
 * @return count (0 for a count of 0 or less); -1 when out is null for a
 *         positive count (nothing is touched), no token is attached, it cannot
 *         be opened, claimed or started, or a read delivers nothing. */
FIPS_API int fips_read_entropy(unsigned char *out, int count) FIPS_NOEXCEPT;
/** Repetition count test of raw entropy: fails when any byte value repeats ten
 *  or more times in a row.
 * @param data The bytes to test.
 * @param count Number of bytes; 1 or less passes without a comparison.
 * @return 1 pass (nine in a row pass); 0 fail, also for null data with a
 *         count above 1. */
FIPS_API int fips_entropy_repetition_count_test(const unsigned char *data, int count) FIPS_NOEXCEPT;

/** Seeds the pseudo-random generators: makes a 32-byte seed, feeds it to the
 *  kernel's random device, saves it in /data/etc/prng_state (readable by its
 *  owner only) and logs "Seeding successfully ..." (event 10000038).
 *
 * The state is written beside the old one and renamed over it, so a kill or a
 * power cut leaves the old state or the new one, never an empty or short one;
 * a link or anything but a regular file at its name is not replaced.
 *
 * The seed is the HMAC-SHA256 of 640 bytes of the entropy token or, when the
 * token is not used or gives nothing, comes from the old method: the saved
 * state mixed with /dev/random or the serial number, the tick count and an
 * address. An old-method seed is fed to the kernel as it is; what is saved and
 * handed out is what the platform's random generator then writes over it.
 * With the token required (FIPS_ENTROPY_TOKEN_REQUIRED) the call waits for it,
 * printing and logging this line (with two spaces after "token") at once and
 * every 35 seconds:
 *     Please insert entropy token  to complete RNG seeding
 * In FIPS-CC mode a token block that fails the repetition count test, or ten
 * seeds in a row equal to the saved state, enter the error mode
 * (FIPS_ERROR_REASON_SELF_TEST, "init PRNG"): the call does not return, and
 * should that wait end, nothing is fed, saved or handed out.
 * @param out Receives the 32-byte seed; null when the caller does not want it. */
FIPS_API void init_seeds_prng(unsigned char *out) FIPS_NOEXCEPT;
/** Reseeds the pseudo-random generators as init_seeds_prng does, logging
 *  "Reseeding successfully ...".
 * @param out Receives the 32-byte seed; null when the caller does not want it. */
FIPS_API void reseed_prng(unsigned char *out) FIPS_NOEXCEPT;
/** Runs the whole seed generation as a self-test, with the same waits and
 *  checks, but feeds nothing to the kernel, saves nothing and logs nothing
 *  (the request for a missing token excepted).
 * @param out Receives the 32-byte seed; null when the caller does not want it. */
FIPS_API void test_prng(unsigned char *out) FIPS_NOEXCEPT;

/** Self-test of the random-bit chain: the entropy output test (64 token bytes
 *  through the repetition count test, when the token is required), the seed test
 *  (test_prng) and a generator test of the kernel's random device.
 *
 * With the token required and the unit in FIPS-CC mode the call waits for the
 * token for the output test, printing "Please insert entropy token to continue
 * test" every 5 seconds; the seed test waits for it as seeding does. A failure
 * inside seed generation enters the error mode there, and should that wait
 * end, the result is 0.
 * @param flag 0 runs the kernel's first generator test, any other value its second.
 * @return 1 when every test passed; 0 when one failed or /dev/urandom cannot be
 *         opened. Entering the error mode on 0 is the caller's decision. */
FIPS_API int fips_rng_test(int flag) FIPS_NOEXCEPT;
/** Tells the kernel's random device to switch its generator tests off; does
 *  nothing when /dev/urandom cannot be opened. */
FIPS_API void fips_disable_rbg_tests(void) FIPS_NOEXCEPT;

FIPS_END_DECLS

#endif
