#include "ormo/databases.h"

#include <string>

#include "base/format.h"
#include "base/utf8.h"
#include "ormo/catalog.h"
#include "ormo/quote.h"
#include "ormo/sysdb.h"

namespace tessaro::ormo {

namespace {

// Read-only, read-only by property and not online all read as not
// writable. On Azure SQL Database the owner is usually a user of the
// database rather than a login the server can name.
std::string databaseQuery(bool azure) {
  std::string q =
      "SELECT db.database_id, db.[name], db.owner_sid, ";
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

}  // namespace

void Database::Columns(lake::Fields& f) {
  f.Add("database_id", ID);
  f.Add("name", Name);
  f.Add("owner_name", Owner);
  f.Add("owner_sid", OwnerSID);
  f.Add("compatibility_level", CompatibilityLevel);
  f.Add("is_read_committed_snapshot_on", RCSI);
  f.Add("recovery_model_desc", RecoveryModel);
  f.Add("page_verify_option_desc", PageVerify);
  f.Add("writable", Writable);
}

base::Result<std::vector<Database>> AllDatabases(const Server& srv) {
  bool azure = srv.AzureDB();
  std::string query = ";WITH CTE AS ( " + databaseQuery(azure);
  if (!azure) query += " AND db.is_read_only = 0";
  query += " ) SELECT * FROM CTE WHERE writable = 1";

  auto pool = srv.Open({}, "master");
  if (!pool) return base::Fail(base::Wrap("s.opendb.master", pool.error()));
  std::vector<Database> dbs;
  if (base::Error err = lake::Select(**pool, dbs, query)) return base::Fail(base::Wrap("pool.select", err));
  for (auto& db : dbs) {
    db.set_server(srv);
    db.Exists = true;
    db.System = IsSystemDatabase(db.Name, srv.Collation);
  }
  return dbs;
}

namespace {

// The databases read whole, and the key of one, for the snapshot their
// look-ups share.
base::Result<std::vector<Database>> everyDatabase(const Server& srv) {
  return catalog::SelectAll<Database>(srv, "master", databaseQuery(srv.AzureDB()));
}
std::string databaseKey(const Database& d) { return d.Name; }

}  // namespace

base::Result<std::vector<std::string>> DatabasesOwnedBy(const Server& srv, std::string_view login) {
  auto all = catalog::WholeCatalog<Database>(
      srv, "databases", "", [&] { return everyDatabase(srv); }, databaseKey);
  if (!all) return base::Fail(all.error());
  std::vector<std::string> out;
  for (const Database& d : (*all)->rows)
    if (base::CollationEqual(d.Owner, login, srv.Collation)) out.push_back(d.Name);
  return out;
}

base::WithError<Database> GetDatabase(const Server& srv, std::string_view name) {
  Database db;
  bool azure = srv.AzureDB();
  auto found = catalog::GetByKey<Database>(
      srv, lake::catalogs::kDatabases, "", std::string(name), db, [&] { return everyDatabase(srv); }, databaseKey,
      [&](Database& d) {
        return catalog::GetOne(srv, "master", "s.opendb.master", "pool.get", d,
                               databaseQuery(azure) + " AND db.[name] = @p1", {std::string(name)});
      },
      true);
  db.set_server(srv);
  if (!found || !*found) db.Name = std::string(name);
  if (!found) return {std::move(db), found.error()};
  db.Exists = *found;
  if (db.Exists) {
    db.System = IsSystemDatabase(db.Name, srv.Collation);
  } else {
    db.Writable = true;
  }
  return {std::move(db), {}};
}

base::WithError<Database> NewDatabase(const Server& srv, std::string_view name) {
  Database db;
  db.set_server(srv);
  db.Name = std::string(name);
  db.Owner = "sa";
  if (name.empty()) return {std::move(db), base::New("name cannot be empty")};
  return {std::move(db), {}};
}

namespace {

// sys.dm_exec_sessions' database_id is each session's current database (as
// documented from SQL Server 2012); a sysadmin sees every session.
constexpr std::string_view kOtherSessions =
    "SELECT COUNT(*) AS [sessions] FROM sys.dm_exec_sessions WHERE database_id = DB_ID(@p1) AND session_id <> @@SPID";
// Every database's, for the databases that have any.
constexpr std::string_view kEveryDatabaseSessions =
    "SELECT DB_NAME(database_id) AS [name], COUNT(*) AS [sessions] FROM sys.dm_exec_sessions "
    "WHERE session_id <> @@SPID GROUP BY database_id";

struct sessions {
  std::string Name;
  std::int64_t Count = 0;
  void Columns(lake::Fields& f) {
    f.Add("name", Name);
    f.Add("sessions", Count);
  }
};

}  // namespace

base::Result<std::int64_t> OtherSessions(const Server& srv, std::string_view name) {
  sessions row;
  auto found = catalog::GetByKey<sessions>(
      srv, lake::catalogs::kSessions, "", std::string(name), row,
      [&] {
        // The handle's own connections in a database count as much as
        // anyone's: they go first, as a change that needs the database to
        // itself closes them anyway. Later statements in a database are
        // changes, after which the count is asked for by name.
        srv.CloseDatabases();
        return catalog::SelectAll<sessions>(srv, "master", kEveryDatabaseSessions);
      },
      [](const sessions& r) { return r.Name; },
      [&](sessions& r) -> base::Result<bool> {
        if (base::Error err = srv.Get(r.Count, kOtherSessions, {std::string(name)})) return base::Fail(err);
        return true;
      });
  if (!found) return base::Fail(base::Wrap("db.get", found.error()));
  return *found ? row.Count : 0;
}

base::Result<tsql::ScriptArray> Database::ScriptCreate(std::string_view owner) const {
  if (Name.empty()) return base::Fail(base::New("database name is required"));
  if (Exists) return base::Fail(base::Errorf("database '%s' already exists", Name));
  auto db = QuoteName(Name);
  if (!db) return base::Fail(db.error());
  auto to = QuoteName(owner.empty() ? std::string_view("sa") : owner);
  if (!to) return base::Fail(to.error());
  tsql::ScriptArray scripts;
  scripts.Add(base::Sprintf("CREATE DATABASE %s;", *db));
  scripts.Add(base::Sprintf("ALTER AUTHORIZATION ON DATABASE::%s TO %s;", *db, *to));
  // Azure SQL Database changes a database's owner only from a connection
  // to that database.
  if (server().AzureDB()) scripts.Scripts.back().Database = Name;
  return scripts;
}

base::Result<tsql::ScriptArray> Database::ScriptDrop() const {
  if (Name.empty()) return base::Fail(base::New("database name is required"));
  if (!Exists) return base::Fail(base::Errorf("database '%s' doesn't exist", Name));
  auto db = QuoteName(Name);
  if (!db) return base::Fail(db.error());
  tsql::ScriptArray scripts;
  scripts.Add(base::Sprintf("DROP DATABASE %s;", *db));
  return scripts;
}

}  // namespace tessaro::ormo
