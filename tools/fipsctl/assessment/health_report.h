/* SPDX-License-Identifier: Apache-2.0 */
// What assess-entropy prints for the quick check: a report for the operator, the
// verdict last, and one JSON object with the fields of Assessment as keys
// (apt_window besides).
#pragma once

#include <string>

#include "sp800_90b/health_assessment.h"

namespace fipsctl {

std::string report_text(const Assessment &a);
std::string report_json(const Assessment &a);

}  // namespace fipsctl
