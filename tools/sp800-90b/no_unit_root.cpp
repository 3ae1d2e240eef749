// SPDX-License-Identifier: Apache-2.0
// The util layer's opener asks the platform for the unit's root before it opens a
// fixed path. This program works on a laboratory's own files and has no unit: it
// opens no fixed path, and any that were asked for would fail (EINVAL).
#include "fips/platform.h"

extern "C" const char *host_root(void) { return nullptr; }
