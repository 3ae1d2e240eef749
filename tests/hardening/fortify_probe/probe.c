/* SPDX-License-Identifier: Apache-2.0 */
#include <string.h>
#if !defined(_FORTIFY_SOURCE) || _FORTIFY_SOURCE != EXPECTED_LEVEL
#error "the fortify level is not the one expected"
#endif
int probe(void);
int probe(void) { return 0; }
