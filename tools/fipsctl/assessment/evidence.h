/* SPDX-License-Identifier: Apache-2.0 */
// entropy-evidence: from a sequential data set, a restart data set and a claim,
// the directory a laboratory hands in: both tracks on the sequential samples and
// the restart tests (text, JSON and the Markdown report with its plots), the
// health tests' cutoffs for the claim, the seed's conditioning calculation, the
// provenance, and SHA256SUMS over every file, written last; the directory appears
// under its name only when all of it is written. It holds no path of
// the machine, and only provenance.txt's date, versions, unit and token differ
// between two runs on the same files, claim and seed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace fipsctl {

struct EvidenceOptions {
  std::string sequential;
  std::string restart;
  std::string out;  // a directory of the unit that does not exist yet
  double claim = 0;
  int bits = 0;  // 0: those of the sequential set's largest value
  std::optional<std::uint64_t> seed;
};

// 0 when the evidence supports the claim, 1 when it does not (the directory is
// written all the same) or when it cannot be written, 2 on bad usage.
int write_evidence(const EvidenceOptions &options);

}  // namespace fipsctl
