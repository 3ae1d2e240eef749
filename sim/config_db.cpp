// The configuration database calls of the platform, over the loaded tables.
#include <cerrno>
#include <cstring>
#include <map>
#include <new>

#include "platform/appliance.h"
#include "sim/config_db.h"
#include "sim/in_unit.h"
#include "sim/sim.h"

namespace sim {
namespace {

struct Query {
  int table;
  std::size_t cursor = 0;
};

std::map<int, Query> &standing_queries() {
  static std::map<int, Query> queries;
  return queries;
}

void *record_at(const Query &q) {
  ConfigTables &t = tables();
  if (q.table == CFG_TABLE_ADMIN && q.cursor < t.admins.size()) return &t.admins[q.cursor];
  if (q.table == CFG_TABLE_INTERFACE && q.cursor < t.interfaces.size()) return &t.interfaces[q.cursor];
  return nullptr;
}

Query *as_query(cmf_query *query) { return reinterpret_cast<Query *>(query); }

}  // namespace

ConfigTables &tables() {
  static ConfigTables t;
  return t;
}

bool load_config(const std::string &relative, std::string &error) {
  tables() = ConfigTables{};
  const std::string file = unit_path(relative);
  std::string text;
  if (!read_own_file(relative, text)) {
    if (errno == ENOENT) return true;
    // An empty database here would have the interface commands report success
    // with every interface still up.
    error = "cannot read the configuration " + file + ": " + reason(errno);
    return false;
  }
  ConfigTables loaded;
  if (!parse_config(text, file, loaded, error)) return false;
  tables() = std::move(loaded);
  return true;
}

}  // namespace sim

extern "C" {

struct cmf_query *nCfg_query(int table) {
  sim::Query &q = sim::standing_queries()[table];
  q.table = table;
  return reinterpret_cast<cmf_query *>(&q);
}

void *cmf_query_update(struct cmf_query *query) {
  sim::Query *q = sim::as_query(query);
  if (q == nullptr || q->table != CFG_TABLE_SYS_GLOBAL || !sim::tables().has_global) return nullptr;
  return &sim::tables().global;
}

struct cmf_query *cmf_query_create_withdomain(int domain, int table) {
  if (domain != 0) return nullptr;
  return reinterpret_cast<cmf_query *>(new (std::nothrow) sim::Query{table});
}

void cmf_query_free(struct cmf_query *query) { delete sim::as_query(query); }

void *cmf_query_do_table_find(struct cmf_query *query, int, const char *name, int) {
  sim::Query *q = sim::as_query(query);
  if (q == nullptr || name == nullptr) return nullptr;
  for (q->cursor = 0; void *record = sim::record_at(*q); ++q->cursor) {
    if (std::strcmp(static_cast<const char *>(record), name) == 0) return record;
  }
  return nullptr;
}

void *cmf_query_table_head(struct cmf_query *query) {
  sim::Query *q = sim::as_query(query);
  if (q == nullptr) return nullptr;
  q->cursor = 0;
  return sim::record_at(*q);
}

void *cmf_query_get_next(struct cmf_query *query) {
  sim::Query *q = sim::as_query(query);
  if (q == nullptr) return nullptr;
  ++q->cursor;
  return sim::record_at(*q);
}

}  // extern "C"
