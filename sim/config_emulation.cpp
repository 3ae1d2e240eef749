// SPDX-License-Identifier: Apache-2.0
// The configuration-database calls over a binding's tables: a query is a table
// and a cursor into it; the standing query of a table is one per table and lives
// as long as the program.
#include "sim/config_emulation.h"

#include <cstring>
#include <map>
#include <memory>
#include <new>

#include "platform/appliance.h"

namespace cfg_emulation {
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
  Tables &t = binding().tables();
  if (q.table == CFG_TABLE_ADMIN && q.cursor < t.admins.size()) return &t.admins[q.cursor];
  if (q.table == CFG_TABLE_INTERFACE && q.cursor < t.interfaces.size()) return &t.interfaces[q.cursor];
  return nullptr;
}

Query *as_query(cmf_query *query) { return reinterpret_cast<Query *>(query); }

}  // namespace

void forget_standing_queries() { standing_queries().clear(); }

}  // namespace cfg_emulation

using cfg_emulation::as_query;
using cfg_emulation::binding;
using cfg_emulation::Query;
using cfg_emulation::record_at;

extern "C" {

struct cmf_query *nCfg_query(int table) {
  binding().standing_query(table);
  Query &q = cfg_emulation::standing_queries()[table];
  q.table = table;
  return reinterpret_cast<cmf_query *>(&q);
}

void *cmf_query_update(struct cmf_query *query) {
  const Query *q = as_query(query);
  std::optional<cfg_sys_global> &global = binding().tables().sys_global;
  if (q == nullptr || q->table != CFG_TABLE_SYS_GLOBAL || !global) return nullptr;
  return &*global;
}

struct cmf_query *cmf_query_create_withdomain(int domain, int table) {
  // The caller is C: an allocation that fails answers null, as a refusal does.
  std::unique_ptr<Query> q(new (std::nothrow) Query{table});
  if (!q || !binding().admit(domain, table)) return nullptr;
  return reinterpret_cast<cmf_query *>(q.release());
}

void cmf_query_free(struct cmf_query *query) {
  binding().freed();
  delete as_query(query);
}

void *cmf_query_do_table_find(struct cmf_query *query, int, const char *name, int) {
  Query *q = as_query(query);
  if (q == nullptr || name == nullptr) return nullptr;
  // Every record begins with its name.
  for (q->cursor = 0; void *record = record_at(*q); ++q->cursor) {
    if (std::strcmp(static_cast<const char *>(record), name) == 0) return record;
  }
  return nullptr;
}

void *cmf_query_table_head(struct cmf_query *query) {
  Query *q = as_query(query);
  if (q == nullptr) return nullptr;
  q->cursor = 0;
  return record_at(*q);
}

void *cmf_query_get_next(struct cmf_query *query) {
  Query *q = as_query(query);
  if (q == nullptr) return nullptr;
  ++q->cursor;
  return record_at(*q);
}

}  // extern "C"
