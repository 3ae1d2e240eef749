/* SPDX-License-Identifier: Apache-2.0 */
// What a command made the simulated unit do, read back from its logs: the
// events and host effects that appeared while the library ran.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace fipsctl {

// Where the unit's event, effects and diagnostics logs ended when a command began.
struct LogMarks {
  LogMarks();
  off_t events;
  off_t effects;
  off_t messages;
};

// The event texts (without the time, id, level and category fields) logged
// since `marks` under the event id of seed generation.
std::vector<std::string> new_seeding_events(const LogMarks &marks);
// Whether the library printed `text` among its diagnostics since `marks`.
bool new_message_holds(const LogMarks &marks, const std::string &text);
// The host effects recorded since `marks`.
std::vector<std::string> new_effects(const LogMarks &marks);
// Prints each effect recorded since `marks` as "effect: ..." on standard output.
void print_new_effects(const LogMarks &marks);

// With the token required the library waits for the token, with 5-second
// sleeps, as long as none delivers: when none answers now, the operator is
// told so on standard error before the wait starts. The library's own prompts
// go to standard output; it is made line-buffered so they show at once.
// Whether the wait was announced.
bool prepare_token_wait();
// The same announcement alone, for a command whose library prompts go elsewhere.
bool announce_token_wait();

}  // namespace fipsctl
