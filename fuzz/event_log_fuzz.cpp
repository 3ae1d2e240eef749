// SPDX-License-Identifier: Apache-2.0
// The simulator's log reader over an event log of arbitrary bytes, checked
// against a whole read split at its newlines (each line cut to the reader's
// limit): forward from the start, the last N lines read backwards from the
// end, and the lines after an append, which must start a line of its own even
// after a torn last line. A difference traps.
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "sim/locked_file.h"
#include "sim/log_reader.h"
#include "sim/sim.h"

namespace {

using Lines = std::vector<std::string>;

constexpr const char *kLog = "sim/events.log";
constexpr const char *kAppended = "2027-01-01T00:00:00Z id=1 level=1 category=fuzz appended";

std::string &unit() {
  static std::string dir;
  return dir;
}

Lines model(const std::string &content) {
  Lines lines;
  std::istringstream in(content);
  for (std::string line; std::getline(in, line);) lines.push_back(line.substr(0, sim::kMaxLogLine));
  return lines;
}

Lines read_from(off_t from) {
  Lines lines;
  if (!sim::LogReader(kLog).each_line(from, [&lines](const std::string &l) { lines.push_back(l); }))
    __builtin_trap();
  return lines;
}

Lines read_last(std::size_t count) {
  sim::LogReader log(kLog);
  Lines lines;
  if (!log.each_line(log.start_of_last(count), [&lines](const std::string &l) { lines.push_back(l); }))
    __builtin_trap();
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  char pattern[] = "/tmp/fips-fuzz-log-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) std::abort();
  unit() = std::string(pattern) + "/unit";
  if (sim_init_unit(unit().c_str()) != 0 || sim_set_unit(unit().c_str()) != 0) {
    std::fprintf(stderr, "fuzz_event_log: cannot make a simulated unit in %s\n", unit().c_str());
    std::abort();
  }
  std::atexit([] { std::filesystem::remove_all(std::filesystem::path(unit()).parent_path()); });
  return 0;
}

// The first byte: how many of the last lines to read; the rest: the log.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t count = data[0];
  const std::string content(reinterpret_cast<const char *>(data + 1), size - 1);
  {
    // A new file each time: ext4 forces a file truncated and rewritten to storage at its close.
    const std::string file = unit() + "/" + kLog;
    std::remove(file.c_str());
    FILE *log = std::fopen(file.c_str(), "wb");
    if (log == nullptr || std::fwrite(content.data(), 1, content.size(), log) != content.size()) std::abort();
    std::fclose(log);
  }
  const Lines whole = model(content);
  if (sim::LogReader(kLog).end() != static_cast<off_t>(content.size())) __builtin_trap();
  if (read_from(0) != whole) __builtin_trap();
  const Lines tail(whole.end() - static_cast<std::ptrdiff_t>(std::min(count, whole.size())), whole.end());
  if (read_last(count) != tail) __builtin_trap();

  // An appended record is a line of its own, and every line before it stays as it was.
  if (!sim::append_line(kLog, kAppended)) __builtin_trap();
  Lines after = whole;
  after.emplace_back(kAppended);
  if (read_from(0) != after || read_last(1) != Lines{kAppended}) __builtin_trap();
  if (!sim::platform_failure().empty()) __builtin_trap();
  return 0;
}
