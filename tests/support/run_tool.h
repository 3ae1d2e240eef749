/* SPDX-License-Identifier: Apache-2.0 */
// Runs a standard tool (openssl, md5sum, localedef) for an independent answer,
// without a shell: the arguments are passed as they are.
#pragma once

#include <optional>
#include <string>
#include <vector>

// What the tool wrote on standard output, or nothing when it could not run or
// exited with a non-zero status. Its standard input is empty, its standard
// error discarded.
std::optional<std::string> run_tool(const std::vector<std::string> &argv);
