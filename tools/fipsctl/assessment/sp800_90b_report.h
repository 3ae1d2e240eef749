/* SPDX-License-Identifier: Apache-2.0 */
// The report a laboratory can hand in: a Markdown file with the data set's name,
// size and SHA-256, every figure of the assessment and its verdict, and plots of
// the sample histogram, the autocorrelation at small lags and the estimators'
// results against the claim (drawn with gnuplot where it is installed; where it
// is not, the report says so and leaves the plots' data and script beside it).
#pragma once

#include <string>

#include "assessment/sp800_90b_output.h"
#include "sp800_90b/samples.h"

namespace fipsctl {

// Whether the report can go into `dir`: it is missing (it is made then), or a
// directory of the unit in which every name the report writes is free or a
// regular file; false, with a line on standard error, before anything is written.
bool report_directory_usable(const std::string &dir);

// `sha256` is that of the file as read, `s` the samples assessed.
// Writes DIR/report.md and the plots into the unit's directory `dir` (made if
// missing); false, with a line on standard error, when it cannot.
bool write_report(const std::string &dir, const TrackResults &r, const sp800_90b::Samples &s,
                  const std::string &sha256);
// As write_report, into the open directory `dir` (named `dir_name` in the messages).
bool write_report_into(int dir, const std::string &dir_name, const TrackResults &r,
                       const sp800_90b::Samples &s, const std::string &sha256);

// Writes `text` as the regular file `name` of the open directory `dir` (named
// `dir_name` in the message); false, with a line on standard error, when it cannot.
bool write_file_at(int dir, const std::string &dir_name, const std::string &name, const std::string &text);

// The SHA-256 of the file's bytes, in hexadecimal.
std::string sha256_hex(const sp800_90b::Symbols &raw);
std::string sha256_hex(const std::string &bytes);

}  // namespace fipsctl
