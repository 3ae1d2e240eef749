// SPDX-License-Identifier: Apache-2.0
// The simulator's reader of the configuration language over arbitrary text. A
// refusal names the file and a line the text has; an accepted text leaves every
// name and password a terminated string within its field; the same text gives
// the same answer twice. Anything else traps.
#include <cstdint>
#include <cstring>
#include <string>

#include "sim/config_db.h"

namespace {

constexpr const char *kFile = "sim/config.conf";

// The lines std::getline finds in `text`.
int line_count(const std::string &text) {
  if (text.empty()) return 0;
  int lines = 0;
  for (char c : text) lines += c == '\n' ? 1 : 0;
  return lines + (text.back() == '\n' ? 0 : 1);
}

template <std::size_t N>
bool terminated(const char (&field)[N]) {
  return ::strnlen(field, N) < N;
}

// "<file>:<line>: <reason>", the line one of the text's own.
bool names_a_line(const std::string &error, int lines) {
  const std::string head = std::string(kFile) + ":";
  if (error.compare(0, head.size(), head) != 0) return false;
  std::size_t at = head.size();
  long line = 0;
  while (at < error.size() && error[at] >= '0' && error[at] <= '9' && line <= lines)
    line = line * 10 + (error[at++] - '0');
  // A block left open is reported at the last line read.
  return error.compare(at, 2, ": ") == 0 && error.size() > at + 2 && line >= 1 && line <= lines;
}

bool same(const sim::ConfigTables &a, const sim::ConfigTables &b) {
  if (a.sys_global.has_value() != b.sys_global.has_value() || a.admins.size() != b.admins.size() ||
      a.interfaces.size() != b.interfaces.size())
    return false;
  if (a.sys_global && std::memcmp(&*a.sys_global, &*b.sys_global, sizeof *a.sys_global) != 0) return false;
  for (std::size_t i = 0; i < a.admins.size(); ++i)
    if (std::memcmp(&a.admins[i], &b.admins[i], sizeof a.admins[i]) != 0) return false;
  for (std::size_t i = 0; i < a.interfaces.size(); ++i)
    if (std::memcmp(&a.interfaces[i], &b.interfaces[i], sizeof a.interfaces[i]) != 0) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  sim::ConfigTables tables;
  std::string error;
  const bool parsed = sim::parse_config(text, kFile, tables, error);
  if (parsed != error.empty()) __builtin_trap();
  if (!parsed && !names_a_line(error, line_count(text))) __builtin_trap();
  if (parsed) {
    for (const cfg_admin &admin : tables.admins)
      if (!terminated(admin.name) || !terminated(admin.password)) __builtin_trap();
    for (const cfg_interface &intf : tables.interfaces)
      if (!terminated(intf.name)) __builtin_trap();
  }
  sim::ConfigTables again;
  std::string again_error;
  if (sim::parse_config(text, kFile, again, again_error) != parsed || again_error != error) __builtin_trap();
  if (parsed && !same(tables, again)) __builtin_trap();
  return 0;
}
