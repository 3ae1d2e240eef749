/* SPDX-License-Identifier: Apache-2.0 */
/** @file fips/integrity.h
 * Keyed digests, secret encoding and file integrity.
 *
 * The keyed digests and the encoding are keyed with the first 16 bytes of the
 * deployment's 108-byte key phrase, which the platform supplies
 * (host_key_phrase()); without it every function here that needs it fails.
 * Fixed paths are resolved under the platform's root; a path the caller passes
 * is used exactly as given. */
#ifndef FIPS_INTEGRITY_H
#define FIPS_INTEGRITY_H

#include <stdint.h>

#include "fips/api.h"

FIPS_BEGIN_DECLS

/** Copies the start of the deployment's key phrase.
 * @param dst Receives min(len, 108) bytes; nothing beyond them is written.
 * @param len Number of bytes wanted; 0 or less copies nothing.
 * @return dst; dst unchanged when dst is null or len is 0 or less; null when the
 *         platform cannot supply the key phrase (nothing is copied then). */
FIPS_API unsigned char *fips_get_key(unsigned char *dst, int len) FIPS_NOEXCEPT;
/** HMAC-SHA256 of a buffer, keyed with the first 16 bytes of the key phrase.
 * @param data The bytes to digest; may be null when len is 0.
 * @param len Number of bytes; 0 digests the empty message.
 * @param out Receives the 32-byte digest, written only on success.
 * @return 0 on success; -1 when out is null, len is negative, data is null with
 *         a positive len, the key phrase cannot be had or no HMAC context can be
 *         created. */
FIPS_API int fips_hmac_sha256_hash(const unsigned char *data, int len, unsigned char *out) FIPS_NOEXCEPT;

/** Copies a file and forces the copy to storage (fsync) before reporting success.
 * @param source The file to copy, used as given.
 * @param destination The copy, created (mode 0666 less the umask) or truncated;
 *                    used as given.
 * @return 0 when the whole file was copied and synced; -1 when either path is
 *         null, either file cannot be opened, both name the same file (which is
 *         left untouched), or a read, write or sync fails. */
FIPS_API int fips_copyfile(const char *source, const char *destination) FIPS_NOEXCEPT;

/** Encodes a zero-filled secret field as base64 text under AES-128-CBC.
 *
 * The text holds iv_word (4 bytes, native byte order) and the ciphertext; the
 * same field and iv_word always give the same text.
 * @param in The secret field: the secret as text, zero-filled to in_len bytes.
 * @param in_len Field length: a multiple of 16, at most 496.
 * @param out Receives the NUL-terminated base64 text.
 * @param out_size Size of out in bytes; 4 * ceil((in_len + 4) / 3) + 1 suffice.
 * @param iv_word Varies the cipher's starting vector; it travels in the text.
 * @return The length of the text (without its NUL); -1 when in or out is null,
 *         in_len is negative, above 496 or not a multiple of 16, the text does
 *         not fit out_size, or the key phrase cannot be had. */
FIPS_API int fips_encode(const unsigned char *in, int in_len, char *out, int out_size,
                         uint32_t iv_word) FIPS_NOEXCEPT;
/** Decodes text made by fips_encode back into the secret.
 * @param text NUL-terminated base64 text.
 * @param out Receives the secret up to its first NUL, with that NUL; room for
 *            len + 1 bytes is needed. Written only on success.
 * @param len The field length the text was encoded with (a multiple of 16, at
 *            most 496); a smaller multiple of 16 gives the secret cut to it.
 * @return 0 on success; -1 when text or out is null, len is negative, above 496
 *         or not a multiple of 16, the text is not base64 (a line "Error: ..."
 *         goes to standard output) or too short, or the key phrase cannot be had. */
FIPS_API int fips_decode(const char *text, char *out, int len) FIPS_NOEXCEPT;

/** Seals the configuration tree /data/config into /data/etc/fips_vpn_cfg_hashs.dat.
 *
 * The seal is the 32-byte HMAC-SHA256 of the contents of every regular file of
 * the tree in walk order (depth first, names sorted by their bytes, names
 * starting with "." left out); names, sizes and permissions are not part of
 * it. A missing tree digests as empty input. Symbolic links are followed, but
 * only on the unit. The digest fails when /data/config is there but is not a
 * directory (a regular file, for one), when a directory of the tree cannot be
 * listed (an unreadable one, for one) or an entry cannot be examined or read,
 * when an entry is neither a regular file nor a directory (a FIFO, a device),
 * when a link leads nowhere or back into the walk, or when a path would not fit.
 *
 * The new seal is written beside the old one and renamed over it, so a check
 * running meanwhile sees one or the other whole; it is created with mode 0666
 * less the umask. The file systems are synced afterwards.
 * @param unused Not read.
 * @return 0 when the seal was written and, with its name, forced to storage;
 *         -1 otherwise. When the digest fails or the key phrase cannot be had,
 *         or the seal's bytes cannot be written, the seal is replaced by an
 *         empty file, so an old seal never passes for a tree that could not be
 *         sealed. When the new seal cannot be created, emptied or forced to
 *         storage, the old seal stays as it was. When only its directory could
 *         not be forced to storage, the new seal is in place all the same. */
FIPS_API int fips_hash_vpn_cfg(int unused) FIPS_NOEXCEPT;
/** Checks the configuration tree /data/config against its seal.
 * @param force_fail Non-zero turns a check that could be made into a mismatch.
 * @return 1 when the tree matches the seal, or the unit is not in FIPS-CC mode
 *         (nothing is read then); 0 when it differs or force_fail is non-zero;
 *         -1 when the digest cannot be made (for the reasons fips_hash_vpn_cfg
 *         gives) or the seal is missing, not a regular file, or shorter than 32
 *         bytes (an empty seal left by a failed sealing included). */
FIPS_API int fips_check_vpn_cfg(int force_fail) FIPS_NOEXCEPT;

/** MD5 of a file as text.
 * @param path The file, used as given.
 * @param out Receives 32 lower-case hex digits and a NUL (33 bytes); written
 *            only on success.
 * @return 0 on success; -1 when path is null or empty, out is null, or the file
 *         cannot be opened or read. */
FIPS_API int get_file_md5(const char *path, char *out) FIPS_NOEXCEPT;
/** Bytes as lower-case hex text.
 * @param data The bytes.
 * @param len Number of bytes; 0 writes nothing at all, not even a NUL.
 * @param out Receives 2 * len hex digits and a NUL.
 * @param out_size Size of out in bytes.
 * @return 0; -1 when data or out is null, len is negative or out_size is below
 *         2 * len + 1 (nothing is written then). */
FIPS_API int hex_to_str(const unsigned char *data, int len, char *out, int out_size) FIPS_NOEXCEPT;

FIPS_END_DECLS

#endif
