// Statements of the query files the query command's tests run: the number
// of user tables (objects of type U) in the session's database.

#include "sim/model/catalog.h"
#include "sim/registry.h"

namespace tessaro::sim {
namespace {

void tableCount(Call& c) {
  std::int64_t n = 0;
  if (Json* db = c.state.FindDatabase(c.session.database))
    for (auto& o : catalog::Array(*db, "objects"))
      if (catalog::Text(o, "type") == "U") ++n;
  ResultSet rs({Column::NVarChar("database_name"), Column::Int("tables")});
  rs.Add({Value::Text(c.session.database), Value::Int(n)});
  c.reply.Rows(std::move(rs));
}

void RegisterQueryFiles(Registry& r) {
  r.Statement("query_files.table_count",
              "SELECT DB_NAME() AS [database_name], COUNT(*) AS [tables] FROM sys.objects WHERE [type] = 'U'",
              tableCount);
}

SIM_RECOGNISERS(RegisterQueryFiles);

}  // namespace
}  // namespace tessaro::sim
