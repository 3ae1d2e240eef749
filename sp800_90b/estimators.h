/* SPDX-License-Identifier: Apache-2.0 */
// The ten min-entropy estimators of SP 800-90B section 6.3. Each takes one
// sequence (the samples or their bit string); collision, Markov and compression
// are defined for binary sequences only. A sequence too short for an estimator
// gives an Estimate with applies == false.
#pragma once

#include "sp800_90b/samples.h"

namespace fipsctl::sp800_90b {

Estimate most_common_value(const Samples &s);  // 6.3.1
Estimate collision(const Samples &s);          // 6.3.2, binary
Estimate markov(const Samples &s);             // 6.3.3, binary
Estimate compression(const Samples &s);        // 6.3.4, binary

// 6.3.5 and 6.3.6 share their counts of repeated tuples.
struct TupleEstimates {
  Estimate t_tuple;
  Estimate lrs;
};
TupleEstimates tuple_estimates(const Samples &s);

Estimate multi_mcw(const Samples &s);  // 6.3.7
Estimate lag(const Samples &s);        // 6.3.8
Estimate multi_mmc(const Samples &s);  // 6.3.9
Estimate lz78y(const Samples &s);      // 6.3.10

}  // namespace fipsctl::sp800_90b
