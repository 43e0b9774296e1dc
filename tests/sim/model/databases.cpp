// Databases: one by name and the writable ones (sys.databases), the view
// sys.databases for the simple SELECT, and the statements that create,
// give away and drop a database.
//
// State: databases[] (see catalog.h): database_id, owner or owner_sid,
// compatibility_level (the highest of the version), rcsi (false), recovery_model (FULL, SIMPLE for
// master and tempdb), page_verify (CHECKSUM), state (ONLINE), read_only,
// snapshot_of (a snapshot is never listed).

#include "base/format.h"
#include "base/utf8.h"
#include "sim/model/catalog.h"
#include "sim/model/user_transaction.h"
#include "sim/model/views.h"
#include "sim/registry.h"

namespace tessaro::sim {
namespace {

std::string databaseQuery(bool azure) {
  std::string q = "SELECT db.database_id, db.[name], db.owner_sid, ";
  q += azure ? "COALESCE(dp.[name], SUSER_SNAME(owner_sid), '*** Unknown Account ***') AS owner_name, "
             : "COALESCE(SUSER_SNAME(db.owner_sid), '*** Unknown Account ***') AS owner_name, ";
  q += "db.[compatibility_level], db.[is_read_committed_snapshot_on], db.[recovery_model_desc], "
       "db.[page_verify_option_desc], "
       "CAST(CASE WHEN db.is_read_only = 1 THEN 0 "
       "WHEN DATABASEPROPERTYEX(db.[name], 'Updateability') = 'READ_ONLY' THEN 0 "
       "WHEN db.[state] <> 0 THEN 0 ELSE 1 END AS BIT) AS writable "
       "FROM sys.databases db ";
  if (azure) q += "LEFT JOIN sys.database_principals dp ON dp.sid = db.owner_sid ";
  q += "WHERE source_database_id IS NULL";
  return q;
}

std::string allQuery(bool azure) {
  return ";WITH CTE AS ( " + databaseQuery(azure) + (azure ? "" : " AND db.is_read_only = 0") +
         " ) SELECT * FROM CTE WHERE writable = 1";
}

std::string oneQuery(bool azure) { return databaseQuery(azure) + " AND db.[name] = @p1"; }

// The owner's name as the query computes it: on Azure SQL Database the
// user of the current database with that SID comes first.
Value ownerName(Call& c, const Value& sid, bool azure) {
  if (azure) {
    if (Json* db = c.state.FindDatabase(c.session.database)) {
      for (const auto& u : catalog::Users(*db))
        if (u.contains("sid") && catalog::HexBytes(u["sid"]) == sid) return Value::Text(catalog::Text(u, "name"));
    }
  }
  if (const Json* login = catalog::LoginBySID(c.state, sid)) return Value::Text(catalog::Text(*login, "name"));
  return Value::Text("*** Unknown Account ***");
}

// The options a state may leave out, as the readers and sys.databases show
// them: the highest level of the version, simple recovery for master and
// tempdb (full for the others), checksum page verification.
int64_t compatibilityLevel(State& state, const Json& db) {
  return db.value("compatibility_level", catalog::CompatLevels(state).back());
}
std::string recoveryModel(const State& state, const Json& db) {
  std::string name = catalog::Text(db, "name");
  bool simple = catalog::Same(state, name, "master") || catalog::Same(state, name, "tempdb");
  return catalog::Text(db, "recovery_model", simple ? "SIMPLE" : "FULL");
}
std::string pageVerify(const Json& db) { return catalog::Text(db, "page_verify", "CHECKSUM"); }

// The rows of the databases at the positions at (snapshots left out).
void databaseRows(Call& c, bool azure, const std::vector<size_t>& at) {
  ResultSet rs({Column::Int("database_id"), Column::NVarChar("name"), Column::VarBinary("owner_sid", 85),
                Column::NVarChar("owner_name"), Column::TinyInt("compatibility_level"),
                Column::Bit("is_read_committed_snapshot_on"), Column::NVarChar("recovery_model_desc", 60),
                Column::NVarChar("page_verify_option_desc", 60), Column::Bit("writable")});
  Json& dbs = c.state.Section("databases", Json::array());
  for (size_t i : at) {
    const Json& db = dbs[i];
    if (db.contains("snapshot_of")) continue;
    Value sid = catalog::DatabaseOwnerSID(c.state, db);
    rs.Add({Value::Int(catalog::DatabaseID(dbs, i)), Value::Text(catalog::Text(db, "name")), sid,
            ownerName(c, sid, azure), Value::Int(compatibilityLevel(c.state, db)), Value::Bool(db.value("rcsi", false)),
            Value::Text(recoveryModel(c.state, db)), Value::Text(pageVerify(db)), Value::Bool(catalog::Writable(db))});
  }
  c.reply.Rows(std::move(rs));
}

// sys.databases, snapshots included (with the id of their source).
std::vector<Row> databasesView(Call& c) {
  static constexpr const char* kStates[] = {"ONLINE",  "RESTORING", "RECOVERING", "RECOVERY_PENDING",
                                            "SUSPECT", "EMERGENCY", "OFFLINE"};
  std::vector<Row> rows;
  Json& dbs = c.state.Section("databases", Json::array());
  for (size_t i = 0; i < dbs.size(); ++i) {
    const Json& db = dbs[i];
    std::string state = base::Upper(catalog::Text(db, "state", "ONLINE"));
    int64_t code = 0;
    for (size_t s = 0; s < std::size(kStates); ++s)
      if (state == kStates[s]) code = static_cast<int64_t>(s);
    Value source = Value::Null();
    if (db.contains("snapshot_of"))
      for (size_t j : c.state.FindAll(dbs, catalog::Text(db, "snapshot_of"))) source = Value::Int(catalog::DatabaseID(dbs, j));
    rows.push_back({Value::Text(catalog::Text(db, "name")), Value::Int(catalog::DatabaseID(dbs, i)), source,
                    catalog::DatabaseOwnerSID(c.state, db), Value::Int(compatibilityLevel(c.state, db)),
                    Value::Int(code), Value::Text(state), Value::Bool(db.value("read_only", false)),
                    Value::Text(recoveryModel(c.state, db)), Value::Bool(db.value("rcsi", false)), Value::Text(pageVerify(db))});
  }
  return rows;
}

// The longest name CREATE DATABASE takes without file names given.
constexpr size_t kMaxDatabaseName = 123;

// True, with error 15109 answered, for a database whose owner cannot
// change: master, model, tempdb and distribution, and msdb (not
// documented, so refused as well).
bool fixedOwner(Call& c, const std::string& name) {
  for (const char* system : {"master", "model", "tempdb", "distribution", "msdb"}) {
    if (!catalog::Same(c.state, name, system)) continue;
    c.reply.Error(15109, "Cannot change the owner of the master, model, tempdb or distribution database.");
    return true;
  }
  return false;
}

void createDatabase(Call& c) {
  if (RefusedInTransaction(c, "CREATE DATABASE")) return;
  std::string name = c.match.Get("db");
  // Without a log file named, the log's logical name is the database's and
  // a suffix, which must fit a name of 128 characters (the server's number
  // for it is not known).
  if (base::RuneCount(name) > kMaxDatabaseName) {
    c.reply.Error(50000, base::Sprintf("sim: the database name '%s' is longer than the %d characters that leave room "
                                       "for its log file's name.",
                                       name, kMaxDatabaseName));
    return;
  }
  if (c.state.FindDatabase(name)) {
    c.reply.Error(1801, base::Sprintf("Database '%s' already exists. Choose a different database name.", name));
    return;
  }
  // A new database takes its recovery model, compatibility level and read
  // committed snapshot setting from model (whose level is the highest of
  // the version unless set) and, from 2016 on, Query Store options of the
  // version (on by default from 2022).
  const Json* model = c.state.FindDatabase("model");
  const Json none = Json::object();
  const Json& from = model ? *model : none;
  Json db{{"name", name},
          {"state", "ONLINE"},
          {"read_only", false},
          {"owner", c.session.login},
          {"compatibility_level", from.value("compatibility_level", catalog::CompatLevels(c.state).back())},
          {"rcsi", from.value("rcsi", false)},
          {"recovery_model", catalog::Text(from, "recovery_model", "FULL")}};
  int major = catalog::MajorVersion(c.state);
  if (major >= 16)
    db["query_store"] = Json{{"desired_state", 2}, {"desired_state_desc", "READ_WRITE"}, {"max_storage_size_mb", 1000}};
  else if (major >= 13)
    db["query_store"] =
        Json{{"desired_state", 0}, {"desired_state_desc", "OFF"}, {"max_storage_size_mb", major >= 15 ? 1000 : 100}};
  c.state.Section("databases", Json::array()).push_back(std::move(db));
}

void alterOwner(Call& c) {
  std::string name = c.match.Get("db"), owner = c.match.Get("owner");
  Json* db = c.state.FindDatabase(name);
  if (!db) {
    c.reply.Error(911, base::Sprintf("Database '%s' does not exist. Make sure that the name is entered correctly.", name));
    return;
  }
  // Azure SQL Database changes a database's owner only from a connection
  // to that database.
  if (catalog::AzureSQLDatabase(c.state) && !catalog::Same(c.state, c.session.database, catalog::Text(*db, "name"))) {
    c.reply.Error(15247, "User does not have permission to perform this action.");
    return;
  }
  if (fixedOwner(c, catalog::Text(*db, "name"))) return;
  // A database is owned by a login: not by a server role, a Windows group or
  // a login mapped to a certificate or an asymmetric key.
  const std::string not_owner = "An entity of type database cannot be owned by a role, a group, an approle, or by "
                                "principals mapped to certificates or asymmetric keys.";
  if (!catalog::ServerRoleName(c.state, owner).empty()) return c.reply.Error(15353, not_owner);
  db = c.state.FindDatabase(name);  // the look-up above may have moved the state's members
  catalog::StampLogins(c.state);
  const Json* login = c.state.FindLogin(owner);
  if (login) {
    std::string type = catalog::LoginType(*login);
    if (type == "G" || type == "C" || type == "K") return c.reply.Error(15353, not_owner);
  }
  if (!login) {
    c.reply.Error(15151, base::Sprintf(
                             "Cannot find the principal '%s', because it does not exist or you do not have permission.",
                             owner));
    return;
  }
  // The owner maps to dbo: no other user of the database may hold its SID.
  Value sid = catalog::HexBytes((*login)["sid"]);
  bool owner_already = !db->contains("owner_sid") && catalog::Same(c.state, catalog::Text(*db, "owner", "sa"), owner);
  for (const auto& u : catalog::Users(*db)) {
    if (owner_already || catalog::Same(c.state, catalog::Text(u, "name"), "dbo")) continue;
    bool mapped = catalog::Same(c.state, catalog::Text(u, "login"), catalog::Text(*login, "name")) ||
                  (u.contains("sid") && catalog::HexBytes(u["sid"]) == sid);
    if (mapped) {
      c.reply.Error(15110, "The proposed new database owner is already a user or aliased in the database.");
      return;
    }
  }
  db->erase("owner_sid");
  (*db)["owner"] = catalog::Text(*login, "name");
}

void dropDatabase(Call& c) {
  if (RefusedInTransaction(c, "DROP DATABASE")) return;
  std::string name = c.match.Get("db");
  Json& dbs = c.state.Section("databases", Json::array());
  for (auto it = dbs.begin(); it != dbs.end(); ++it) {
    if (!catalog::Same(c.state, catalog::Text(*it, "name"), name)) continue;
    std::string canonical = catalog::Text(*it, "name");
    for (const char* system : {"master", "model", "msdb", "tempdb"}) {
      if (catalog::Same(c.state, canonical, system)) {
        c.reply.Error(3708, base::Sprintf("Cannot drop the database '%s' because it is a system database.", canonical));
        return;
      }
    }
    // Any session in the database, this one or another, keeps it.
    if (catalog::Same(c.state, name, c.session.database) || catalog::OtherSessions(c.state, *it, c.session.id) > 0) {
      c.reply.Error(3702, base::Sprintf("Cannot drop database \"%s\" because it is currently in use.", canonical));
      return;
    }
    // A snapshot of it keeps it.
    for (const auto& other : dbs)
      if (catalog::Same(c.state, catalog::Text(other, "snapshot_of"), canonical)) {
        c.reply.Error(3709, base::Sprintf("Cannot drop the database while the database snapshot '%s' refers to it. "
                                          "Drop that database first.",
                                          catalog::Text(other, "name")));
        return;
      }
    dbs.erase(it);
    return;
  }
  c.reply.Error(3701, base::Sprintf(
                          "Cannot drop the database '%s', because it does not exist or you do not have permission.", name));
}

void RegisterDatabases(Registry& r) {
  for (bool azure : {false, true}) {
    std::string suffix = azure ? "_azure" : "";
    r.Statement("databases.get" + suffix, oneQuery(azure), [azure](Call& c) {
      databaseRows(c, azure, c.state.FindAll(c.state.Section("databases", Json::array()), c.Arg("@p1").AsText()));
    });
    r.Statement("databases.all" + suffix, allQuery(azure), [azure](Call& c) {
      const Json& dbs = c.state.Section("databases", Json::array());
      std::vector<size_t> writable;
      for (size_t i = 0; i < dbs.size(); ++i)
        if (catalog::Writable(dbs[i])) writable.push_back(i);
      databaseRows(c, azure, writable);
    });
    r.Statement("databases.every" + suffix, databaseQuery(azure), [azure](Call& c) {
      std::vector<size_t> all(c.state.Section("databases", Json::array()).size());
      for (size_t i = 0; i < all.size(); ++i) all[i] = i;
      databaseRows(c, azure, all);
    });
  }
  r.Statement("databases.create", "CREATE DATABASE {name:db}", createDatabase);
  r.Statement("databases.alter_owner", "ALTER AUTHORIZATION ON DATABASE::{name:db} TO {name:owner}", alterOwner);
  r.Statement("databases.drop", "DROP DATABASE {name:db}", dropDatabase);
  // sys.dm_exec_sessions names each session's database from SQL Server
  // 2012 (11) on.
  auto noDatabaseColumn = [](Call& c) {
    if (catalog::MajorVersion(c.state) >= 11) return false;
    c.reply.Error(207, "Invalid column name 'database_id'.");
    return true;
  };
  r.Statement("databases.other_sessions",
              "SELECT COUNT(*) AS [sessions] FROM sys.dm_exec_sessions WHERE database_id = DB_ID(@p1) "
              "AND session_id <> @@SPID",
              [noDatabaseColumn](Call& c) {
                if (noDatabaseColumn(c)) return;
                ResultSet rs({Column::Int("sessions")});
                const Json* db = c.state.FindDatabase(c.Arg("@p1").AsText());
                rs.Add({Value::Int(db ? catalog::OtherSessions(c.state, *db, c.session.id) : 0)});
                c.reply.Rows(std::move(rs));
              });
  // Every database's other sessions, for the databases that have any.
  r.Statement("databases.sessions",
              "SELECT DB_NAME(database_id) AS [name], COUNT(*) AS [sessions] FROM sys.dm_exec_sessions "
              "WHERE session_id <> @@SPID GROUP BY database_id",
              [noDatabaseColumn](Call& c) {
                if (noDatabaseColumn(c)) return;
                ResultSet rs({Column::NVarChar("name"), Column::Int("sessions")});
                for (const Json& db : c.state.Section("databases", Json::array())) {
                  int64_t n = catalog::OtherSessions(c.state, db, c.session.id);
                  if (n > 0) rs.Add({Value::Text(catalog::Text(db, "name")), Value::Int(n)});
                }
                c.reply.Rows(std::move(rs));
              });
  views::Register(r, {"databases",
                      {Column::NVarChar("name"), Column::Int("database_id"), Column::Int("source_database_id"),
                       Column::VarBinary("owner_sid", 85), Column::TinyInt("compatibility_level"),
                       Column::TinyInt("state"), Column::NVarChar("state_desc", 60), Column::Bit("is_read_only"),
                       Column::NVarChar("recovery_model_desc", 60), Column::Bit("is_read_committed_snapshot_on"),
                       Column::NVarChar("page_verify_option_desc", 60)},
                      databasesView});
}

SIM_RECOGNISERS(RegisterDatabases);

}  // namespace
}  // namespace tessaro::sim
