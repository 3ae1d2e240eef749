// SPDX-License-Identifier: Apache-2.0
// The event log of the simulated unit: one line per event in <unit>/sim/events.log,
// and the platform's diagnostics in <unit>/sim/messages.log.
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "platform/appliance.h"
#include "sim/locked_file.h"
#include "sim/sim.h"
#include "util/printf_text.h"

namespace sim {
namespace {

std::string timestamp() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::gmtime_r(&now, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

// One line per event: line breaks inside a text are written as "\n".
std::string one_line(const char *text) {
  std::string line;
  for (const char *c = text != nullptr ? text : ""; *c != '\0'; ++c) {
    if (*c == '\n')
      line += "\\n";
    else if (*c == '\\')
      line += "\\\\";
    else
      line += *c;
  }
  return line;
}

// A line that cannot be written is a lost event: the command that logged it fails.
void append_or_record(const char *relative, const std::string &line) {
  if (!append_line(relative, line)) record_failure("cannot write " + unit_path(relative), errno);
}

void log_event(int id, int level, const std::string &who, const char *text) {
  append_or_record(kEventLog, timestamp() + " id=" + std::to_string(id) + " level=" + std::to_string(level) +
                                  " " + who + " " + one_line(text));
}

}  // namespace
}  // namespace sim

extern "C" {

void log_system_event(int id, int, int level, const char *category, int, int, const char *text) {
  sim::log_event(id, level, std::string("category=") + (category ? category : ""), text);
}

void log_admin_event(int id, int, int level, const char *user, const char *origin, int, int,
                     const char *text) {
  sim::log_event(id, level, std::string("user=") + (user ? user : "") + " origin=" + (origin ? origin : ""),
                 text);
}

const char *get_user4log(void) {
  static std::string user = [] {
    const passwd *pw = ::getpwuid(::getuid());
    return std::string(pw != nullptr ? pw->pw_name : "operator");
  }();
  return user.c_str();
}

const char *get_login_from(void) { return "fipsctl"; }

void message(const char *format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = fips::printf_text(format, args);
  va_end(args);
  sim::append_or_record(sim::kMessagesLog, sim::timestamp() + " " + sim::one_line(text.c_str()));
}

}  // extern "C"
