// Query Store options and file sizes of one database
// (sys.database_query_store_options, sys.master_files), answered for the
// session's current database.
//
// State, inside a database: query_store {desired_state, desired_state_desc,
// actual_state_desc and readonly_reason (the desired state and 0 when
// absent), max_storage_size_mb, current_storage_size_mb} (no row without
// it); files[] {type ROWS or LOG,
// size (8 KB pages)}, one data file and one log file of 1024 pages when
// none are named.

#include "sim/model/catalog.h"
#include "sim/registry.h"

namespace tessaro::sim {
namespace {

constexpr const char* kQueryStore =
    "SELECT desired_state, desired_state_desc, actual_state, COALESCE(actual_state_desc, desired_state_desc) AS "
    "actual_state_desc, COALESCE(readonly_reason, 0) AS readonly_reason, max_storage_size_mb "
    "FROM sys.database_query_store_options;";

constexpr const char* kDBSize =
    "SELECT database_name = DB_NAME(database_id), "
    "log_size_mb = COALESCE(SUM(CASE WHEN type_desc = 'LOG' THEN CAST(size AS BIGINT) END), 0) * 8 / 1024, "
    "row_size_mb = COALESCE(SUM(CASE WHEN type_desc = 'ROWS' THEN CAST(size AS BIGINT) END), 0) * 8 / 1024 "
    "FROM sys.master_files WHERE database_id = DB_ID() GROUP BY database_id";

void queryStore(Call& c) {
  ResultSet rs({Column::SmallInt("desired_state"), Column::NVarChar("desired_state_desc", 60),
                Column::SmallInt("actual_state"), Column::NVarChar("actual_state_desc", 60),
                Column::Int("readonly_reason"), Column::BigInt("max_storage_size_mb")});
  Json* db = c.state.FindDatabase(c.session.database);
  if (db && db->contains("query_store")) {
    const Json& q = (*db)["query_store"];
    std::string desired = catalog::Text(q, "desired_state_desc", "OFF");
    std::string actual = catalog::Text(q, "actual_state_desc", desired);
    int64_t actual_state = actual == "READ_WRITE" ? 2 : actual == "READ_ONLY" ? 1 : actual == "ERROR" ? 3 : 0;
    rs.Add({Value::Int(q.value("desired_state", 0)), Value::Text(desired), Value::Int(actual_state),
            Value::Text(actual), Value::Int(q.value("readonly_reason", 0)),
            Value::Int(q.value("max_storage_size_mb", 100))});
  }
  c.reply.Rows(std::move(rs));
}

void dbSize(Call& c) {
  ResultSet rs({Column::NVarChar("database_name"), Column::BigInt("log_size_mb"), Column::BigInt("row_size_mb")});
  Json* db = c.state.FindDatabase(c.session.database);
  if (db) {
    if (!db->contains("files"))
      (*db)["files"] = Json::array({Json{{"type", "ROWS"}, {"size", 1024}}, Json{{"type", "LOG"}, {"size", 1024}}});
    const Json& files = (*db)["files"];
    int64_t log = 0, rows = 0;
    for (const auto& f : files) (catalog::Same(c.state, catalog::Text(f, "type"), "LOG") ? log : rows) += f.value("size", 0);
    if (!files.empty())
      rs.Add({Value::Text(catalog::Text(*db, "name")), Value::Int(log * 8 / 1024), Value::Int(rows * 8 / 1024)});
  }
  c.reply.Rows(std::move(rs));
}

void RegisterQuerystore(Registry& r) {
  r.Statement("querystore.options", kQueryStore, queryStore);
  r.Statement("querystore.db_size", kDBSize, dbSize);
}

SIM_RECOGNISERS(RegisterQuerystore);

}  // namespace
}  // namespace tessaro::sim
