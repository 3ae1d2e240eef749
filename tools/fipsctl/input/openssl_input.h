/* SPDX-License-Identifier: Apache-2.0 */
// Keys, groups and numbers that the operator hands to the self-tests.
#pragma once

#include <openssl/bn.h>
#include <openssl/dh.h>
#include <openssl/rsa.h>

#include <string>

#include "util/openssl_ptr.h"

namespace fipsctl {

// An RSA private key, or DH parameters, from a PEM file on the unit; none, with one
// line on standard error saying why, when the file cannot be opened as a regular
// file or holds no such PEM block.
fips::UniquePtr<RSA> read_rsa_private_key(const std::string &path);
fips::UniquePtr<DH> read_dh_params(const std::string &path);

// A number in decimal, or in hexadecimal after "0x"; a leading "-" makes it
// negative. None when the text is anything else.
fips::UniquePtr<BIGNUM> parse_number(const std::string &text);

}  // namespace fipsctl
