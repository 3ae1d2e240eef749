/* SPDX-License-Identifier: Apache-2.0 */
// Each subcommand's synopsis, shown on bad usage; sp800-90b(1) tells the rest.
#pragma once

namespace sp800_90b_tool {

inline constexpr const char *kNonIidUsage =
    "sp800-90b non-iid [-i|-c] [-a|-t] [-v] [-q] [-l index,samples] [-o FILE] FILE [bits_per_symbol]";
inline constexpr const char *kIidUsage =
    "sp800-90b iid [-i|-c] [-a|-t] [-v] [-q] [-l index,samples] [-o FILE] FILE [bits_per_symbol]";
inline constexpr const char *kRestartUsage =
    "sp800-90b restart [-i|-n] [-v] [-q] [-o FILE] FILE [bits_per_symbol] H_I";
inline constexpr const char *kConditioningUsage =
    "sp800-90b conditioning -v [-q] n_in n_out nw h_in [-o FILE]\n"
    "       sp800-90b conditioning -n [-q] n_in n_out nw h_in h' [-o FILE]";
inline constexpr const char *kTransposeUsage = "sp800-90b transpose [-v] [-l index] FILE OUTFILE";

// Prints the synopsis on standard error; the reference tool's status for bad usage.
int usage_error(const char *synopsis);

}  // namespace sp800_90b_tool
