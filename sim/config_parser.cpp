// SPDX-License-Identifier: Apache-2.0
// A small reader of the configuration language: "config <path>" blocks,
// "edit <name>" ... "next" entries, "set"/"unset" lines and "end".
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "sim/config_db.h"

namespace sim {
namespace {

// Turns configuration text into rows of the caller's tables, one line at a time. parse_config
// feeds numbered lines to a Parser, which splits each into words and dispatches on the first;
// block_ and in_entry_ carry the nesting from line to line. The first error stops the parse with
// file, line and reason, and rows stored before it stay in the tables. After the last line, finish
// must run to catch a block left open.
std::vector<std::string> split_words(const std::string &line, bool &ok) {
  std::vector<std::string> words;
  ok = true;
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
      ++i;
      continue;
    }
    std::string word;
    if (line[i] == '"') {
      std::size_t close = line.find('"', i + 1);
      if (close == std::string::npos) {
        ok = false;
        return words;
      }
      word = line.substr(i + 1, close - i - 1);
      i = close + 1;
    } else {
      std::size_t end = line.find_first_of(" \t\r", i);
      if (end == std::string::npos) end = line.size();
      word = line.substr(i, end - i);
      i = end;
    }
    words.push_back(word);
  }
  return words;
}

// N counts the terminating NUL, so an 8-byte field takes at most 7 characters; a longer value is
// refused rather than cut.
template <std::size_t N>
bool copy_field(char (&field)[N], const std::string &value) {
  if (value.size() >= N) return false;
  std::snprintf(field, N, "%s", value.c_str());
  return true;
}

bool parse_int32(const std::string &text, int32_t &value) {
  errno = 0;
  char *end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  // strtol reports overflow only through errno, hence the reset above. The end checks refuse ""
  // and "12x", and the range check catches 3000000000 where long has 64 bits.
  if (errno != 0 || end == text.c_str() || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
  value = static_cast<int32_t>(v);
  return true;
}

class Parser {
 public:
  Parser(const std::string &file, ConfigTables &tables) : file_(file), tables_(tables) {}

  bool line(const std::string &text, int number, std::string &error) {
    number_ = number;
    bool ok = true;
    std::vector<std::string> w = split_words(text, ok);
    if (!ok) return fail("unterminated quoted text", error);
    if (w.empty() || w[0][0] == '#') return true;
    const std::string &keyword = w[0];
    if (keyword == "config") return open_block(w, error);
    // An empty block_ means no block is open, so the keywords below can rely on an open one.
    if (block_.empty()) return fail("\"" + keyword + "\" outside a config block", error);
    if (keyword == "end") {
      if (in_entry_) return fail("\"end\" before \"next\"", error);
      block_.clear();
      return true;
    }
    if (keyword == "edit") return open_entry(w, error);
    if (keyword == "next") {
      if (!in_entry_) return fail("\"next\" without \"edit\"", error);
      in_entry_ = false;
      return true;
    }
    if (keyword == "set") return set(w, error);
    // Only the word count is checked; the tables keep what an earlier "set" stored.
    if (keyword == "unset") return w.size() == 2 ? true : fail("\"unset\" takes one key", error);
    return fail("unknown keyword \"" + keyword + "\"", error);
  }

  bool finish(std::string &error) {
    if (!block_.empty()) return fail("config block \"" + block_ + "\" is not closed by \"end\"", error);
    return true;
  }

 private:
  bool fail(const std::string &reason, std::string &error) {
    error = file_ + ":" + std::to_string(number_) + ": " + reason;
    return false;
  }

  bool open_block(const std::vector<std::string> &w, std::string &error) {
    if (!block_.empty()) return fail("\"config\" inside the open block \"" + block_ + "\"", error);
    if (w.size() < 2) return fail("\"config\" without a path", error);
    block_.clear();
    // "config system global" gives "system global", the one-space form the comparisons expect
    // however the line was spaced.
    for (std::size_t i = 1; i < w.size(); ++i) block_ += (i > 1 ? " " : "") + w[i];
    // Created once, so a repeated block keeps earlier values, and "set dh-params" can dereference
    // it without a test.
    if (block_ == "system global" && !tables_.sys_global) tables_.sys_global = cfg_sys_global{};
    return true;
  }

  bool open_entry(const std::vector<std::string> &w, std::string &error) {
    if (in_entry_) return fail("\"edit\" before \"next\"", error);
    if (w.size() != 2) return fail("\"edit\" takes one name", error);
    in_entry_ = true;
    // Entries of other blocks are tracked for nesting but store no row. A repeated name adds a
    // second row rather than reopening the first.
    if (block_ == "system admin") {
      cfg_admin admin{};
      if (!copy_field(admin.name, w[1])) return fail("name too long", error);
      tables_.admins.push_back(admin);
    } else if (block_ == "system interface") {
      cfg_interface intf{};
      if (!copy_field(intf.name, w[1])) return fail("name too long", error);
      tables_.interfaces.push_back(intf);
    }
    return true;
  }

  // Keys and blocks not matched here are accepted and ignored, so a configuration may hold
  // settings the tables have no place for.
  bool set(const std::vector<std::string> &w, std::string &error) {
    if (w.size() < 3) return fail("\"set\" takes a key and a value", error);
    const std::string &key = w[1];
    if (block_ == "system global" && key == "dh-params") {
      if (w.size() != 3 || !parse_int32(w[2], tables_.sys_global->dh_params))
        return fail("dh-params takes a number", error);
    } else if (block_ == "system admin" && key == "password") {
      // Within this block in_entry_ implies that "edit" has pushed a row, so back() below is the
      // current entry; without the test it could reach into an empty vector or the previous entry.
      if (!in_entry_) return fail("\"set password\" outside an entry", error);
      if (w.size() != 4 || w[2] != "ENC") return fail("password takes \"ENC <text>\"", error);
      if (!copy_field(tables_.admins.back().password, w[3])) return fail("password too long", error);
    } else if (block_ == "system interface" && key == "status") {
      if (!in_entry_) return fail("\"set status\" outside an entry", error);
      if (w.size() != 3 || (w[2] != "up" && w[2] != "down")) return fail("status takes up or down", error);
      // The last status line of an entry is the one in force.
      uint32_t &flags = tables_.interfaces.back().flags;
      flags = w[2] == "up" ? (flags | CFG_INTF_FLAG_UP) : (flags & ~CFG_INTF_FLAG_UP);
    }
    return true;
  }

  std::string file_;
  ConfigTables &tables_;
  std::string block_;
  bool in_entry_ = false;
  int number_ = 0;
};

}  // namespace

bool parse_config(const std::string &text, const std::string &file, ConfigTables &tables,
                  std::string &error) {
  Parser parser(file, tables);
  std::istringstream in(text);
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    if (!parser.line(line, ++number, error)) return false;
  }
  return parser.finish(error);
}

}  // namespace sim
