// The user databases a server handle lists: online, writable, not a
// snapshot and not one of the system databases, by name.

#include <algorithm>

#include "base/utf8.h"
#include "sim/registry.h"

namespace tessaro::sim {
namespace {

constexpr const char* kUserDatabasesQuery =
    "SELECT [name] FROM sys.databases "
    "WHERE [name] NOT IN ('master', 'model', 'tempdb', 'msdb', 'ReportServer', 'ReportServerTempDB', "
    "'distribution', 'SSISDB') "
    "AND source_database_id IS NULL "
    "AND DATABASEPROPERTYEX([name], 'Updateability') = 'READ_WRITE' "
    "AND [state] = 0 "
    "ORDER BY [name]";

bool isSystem(std::string_view name) {
  for (const char* s : {"master", "model", "tempdb", "msdb", "ReportServer", "ReportServerTempDB", "distribution",
                        "SSISDB"}) {
    if (base::EqualFold(s, name)) return true;
  }
  return false;
}

// A database of the state is listed when it is ONLINE, not read_only and
// has no "snapshot_of" (the database a snapshot was taken of).
void userDatabases(Call& c) {
  std::vector<std::string> names;
  for (const Json& db : c.state.Section("databases", Json::array())) {
    std::string name = db.value("name", "");
    if (isSystem(name) || db.value("read_only", false) || db.value("state", "ONLINE") != "ONLINE") continue;
    if (!db.value("snapshot_of", "").empty()) continue;
    names.push_back(name);
  }
  // The server's collation orders names without regard to case.
  std::stable_sort(names.begin(), names.end(),
                   [](const std::string& a, const std::string& b) { return base::Fold(a) < base::Fold(b); });
  ResultSet rs({Column::NVarChar("name")});
  for (auto& n : names) rs.Add({Value::Text(n)});
  c.reply.Rows(std::move(rs));
}

void RegisterUserDatabases(Registry& r) { r.Statement("databases.user_names", kUserDatabasesQuery, userDatabases); }

SIM_RECOGNISERS(RegisterUserDatabases);

}  // namespace
}  // namespace tessaro::sim
