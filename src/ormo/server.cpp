/*
 * Opens a Server handle and serves its queries. NewServerCxn fills connection defaults, builds the
 * per-database pool set and the snapshot store, then runs one properties query in the record's
 * database and copies its row into the handle. Every other method gets a pool by database name
 * through pool(), which asks dbpool_, runs a statement or query there, and wraps failures with a
 * short label. ReadsOf decides whether a database's catalog reads share master's pool or use the
 * database's own. Closing also goes through dbpool_, so it reaches every copy of the handle.
 */
#include "ormo/server.h"

#include "log/log.h"

namespace tessaro::ormo {
namespace {

// Each property except @@SERVERNAME is wrapped in COALESCE, so a NULL comes back as an empty
// string, zero or "__NULLDOMAIN__" rather than failing the mapping.
constexpr std::string_view kPropertiesQuery =
    "SELECT @@SERVERNAME AS [InstanceName], "
    "CAST(COALESCE(SERVERPROPERTY('MachineName'), '') AS NVARCHAR(128)) AS [ComputerName], "
    "CAST(COALESCE(SERVERPROPERTY('InstanceName'), '') AS NVARCHAR(128)) AS [InstanceOnly], "
    "ORIGINAL_LOGIN() AS OriginalLogin, "
    "COALESCE(DEFAULT_DOMAIN(), '__NULLDOMAIN__') AS DefaultDomain, "
    "CAST(CASE WHEN COALESCE(IS_SRVROLEMEMBER('sysadmin'), 0) = 1 THEN 1 ELSE 0 END AS BIT) AS SysAdmin, "
    "COALESCE(CAST(SERVERPROPERTY('EditionID') AS BIGINT), 0) AS EditionID, "
    "COALESCE(DB_NAME(), '') AS DBName, "
    "CAST(CASE WHEN COALESCE(IS_ROLEMEMBER('db_owner'), 0) = 1 THEN 1 ELSE 0 END AS BIT) AS DBOwner, "
    "CAST(COALESCE(SERVERPROPERTY('EngineEdition'), '') AS INT) AS [EngineEdition], "
    "CAST(COALESCE(SERVERPROPERTY('ProductVersion'), '') AS NVARCHAR(128)) AS [ProductVersion], "
    "CAST(COALESCE(SERVERPROPERTY('Collation'), '') AS NVARCHAR(128)) AS [Collation]";

// Excludes the listed system and service databases, database snapshots (source_database_id set),
// read-only databases and any not in state 0 (ONLINE).
constexpr std::string_view kDatabasesQuery =
    "SELECT [name] FROM sys.databases "
    "WHERE [name] NOT IN ('master', 'model', 'tempdb', 'msdb', 'ReportServer', 'ReportServerTempDB', "
    "'distribution', 'SSISDB') "
    "AND source_database_id IS NULL "
    "AND DATABASEPROPERTYEX([name], 'Updateability') = 'READ_WRITE' "
    "AND [state] = 0 "
    "ORDER BY [name]";

// The row of the properties query, by its column names.
struct Properties {
  std::string InstanceName, ComputerName, InstanceOnly, OriginalLogin, DefaultDomain, DBName, ProductVersion, Collation;
  bool SysAdmin = false;
  bool DBOwner = false;
  std::int64_t EditionID = 0;
  // Read as a plain integer and converted to Edition when copied into the handle.
  std::int32_t EngineEdition = 0;

  void Columns(lake::Fields& f) {
    f.Add("InstanceName", InstanceName, lake::Null::Refused);  // no instance without a name
    f.Add("ComputerName", ComputerName);
    f.Add("InstanceOnly", InstanceOnly);
    f.Add("OriginalLogin", OriginalLogin);
    f.Add("DefaultDomain", DefaultDomain);
    f.Add("SysAdmin", SysAdmin);
    f.Add("EditionID", EditionID);
    f.Add("DBName", DBName);
    f.Add("DBOwner", DBOwner);
    f.Add("EngineEdition", EngineEdition);
    f.Add("ProductVersion", ProductVersion);
    f.Add("Collation", Collation);
  }
};

}  // namespace

base::WithError<Server> NewServerCxn(conhelm::Connection conn) {
  base::WithError<Server> out;
  Server& s = out.value;
  // Zero or empty means unset; the defaults are applied before the record is stored, so
  // Server::Connection shows them.
  if (conn.Application.empty()) conn.Application = "tessaro";
  if (conn.ConnectTimeout == 0) conn.ConnectTimeout = 15;
  if (conn.DialTimeout == 0) conn.DialTimeout = 15;
  s.Connection = conn;
  s.dbpool_ = lake::New(conn);
  // The global settings are read once here; changing them later does not affect pools already
  // created.
  s.dbpool_.ConnMaxLifetime = ConnMaxLifetime;
  s.dbpool_.MaxOpenConns = MaxOpenConns;
  // Only handles opened here have a snapshot store; without one, FindInSnapshot always answers
  // that the caller should ask the server.
  s.snapshots_ = std::make_shared<Snapshots>();
  log::Tracef("connection string: %s", conn.Redacted());

  auto pool = s.dbpool_.OpenDB(conn.Database);
  // The handle is returned together with the error, still holding its pool set until Close.
  if (!pool) {
    out.err = base::Wrap("dbpool.open", pool.error());
    return out;
  }
  Properties p;
  if (base::Error err = lake::Get(**pool, p, kPropertiesQuery)) {
    out.err = base::Wrap("db.get", err);
    return out;
  }
  s.InstanceName = p.InstanceName;
  s.ComputerName = p.ComputerName;
  s.InstanceOnly = p.InstanceOnly;
  s.OriginalLogin = p.OriginalLogin;
  s.Domain = p.DefaultDomain;
  s.SysAdmin = p.SysAdmin;
  s.Database = p.DBName;
  s.EditionID = p.EditionID;
  s.EngineEdition = Edition{p.EngineEdition};
  s.ProductVersion = p.ProductVersion;
  s.Collation = p.Collation;
  s.DBOwner = p.DBOwner;
  // Must come after EngineEdition is copied, since AzureDB reads it; the handle keeps all its
  // properties even with this error.
  if (s.AzureDB() && conn.Database.empty()) {
    out.err = base::New("Azure SQL Databases require a 'database' in the target");
  }
  return out;
}

base::WithError<Server> NewServer(std::string_view fqdn) {
  conhelm::Connection c;
  c.FQDN = std::string(fqdn);
  c.Application = "tessaro";
  c.DialTimeout = 15;
  c.ConnectTimeout = 15;
  return NewServerCxn(std::move(c));
}

base::Result<std::shared_ptr<lake::Pool>> Server::pool(std::string_view database) const {
  return dbpool_.OpenDB(database);
}

base::Error Server::Close() const {
  log::Trace("server.dbpool.closeall");
  return dbpool_.CloseAll();
}

base::Error Server::CloseDB(std::string_view database) const {
  log::Tracef("server.dbpool.closedb: %s", database);
  return dbpool_.CloseDB(database);
}

base::Error Server::CloseDatabases() const {
  log::Trace("server.dbpool.closedatabases");
  // Master stays open because Get, Select, Databases and most of ReadsOf's reads use its pool.
  return dbpool_.CloseAllBut("master");
}

base::Error Server::Execute(std::string_view database, std::string_view statement,
                            const lake::Pool::Outcome& outcome, std::chrono::seconds timeout) const {
  auto p = pool(database);
  if (!p) return base::Wrap("s.dbpool.open", p.error());
  lake::Pool::Outcome wrapped;
  // When outcome is empty, wrapped stays empty too; otherwise outcome sees the same
  // "db.exec"-labelled error that Execute returns.
  if (outcome) wrapped = [&outcome](const base::Error& err) { outcome(base::Wrap("db.exec", err)); };
  return base::Wrap("db.exec", (*p)->Exec(statement, {}, wrapped, timeout));
}

base::Result<lake::Rows> Server::ExecuteAndRead(std::string_view database, std::string_view batch,
                                                const lake::Args& args, const lake::Pool::Outcome& outcome) const {
  auto p = pool(database);
  if (!p) return base::Fail(base::Wrap("s.dbpool.open", p.error()));
  // The server's error may be the query's, after the change took effect:
  // whether the change did is not known then.
  lake::Pool::Outcome wrapped = [&outcome](const base::Error& err) {
    // Only an error the server answered, and one not already marked, is marked unknown. For
    // example, in "UPDATE ...; SELECT ..." a failing SELECT may follow an UPDATE that took effect,
    // so outcome gets ErrOutcomeUnknown wrapping the server's error. Errors before sending pass
    // through as they are.
    bool either = err && lake::Sent(err) && !base::Is(err, lake::ErrOutcomeUnknown);
    outcome(base::Wrap("db.exec", either ? base::WrapAs(lake::ErrOutcomeUnknown, err) : err));
  };
  // AfterUse::Keep lets the connection go back to the pool for reuse, unlike QueryDBContext's
  // Discard.
  auto rows = (*p)->Query(batch, args, lake::AfterUse::Keep, wrapped);
  if (!rows) return base::Fail(base::Wrap("db.exec", rows.error()));
  return rows;
}

base::Result<tsql::PoolExec> Server::OpenDB(std::string_view database) {
  auto p = pool(database);
  if (!p) return base::Fail(p.error());
  // The lambda holds the pool's shared_ptr, so the pool lives as long as the returned PoolExec.
  return tsql::PoolExec([pool = *p](std::string_view statement) { return pool->Exec(statement); });
}

base::Result<std::int64_t> Server::CountRows(std::string_view database, std::string_view query,
                                             const lake::Args& args) const {
  auto p = pool(database);
  if (!p) return base::Fail(base::Wrap("s.dbpool.opendb", p.error()));
  auto rows = (*p)->Query(query, args);
  if (!rows) return base::Fail(base::Wrap("db.query", rows.error()));
  auto n = lake::CountRows(*rows);
  if (!n) return base::Fail(base::Wrap("rows.err", n.error()));
  return n;
}

base::Result<lake::Rows> Server::QueryDBContext(std::stop_token ctx, std::string_view database,
                                                std::string_view query, const lake::Args& args) const {
  auto p = pool(database);
  if (!p) return base::Fail(base::Wrap("s.opendb", p.error()));
  // The stop token is checked only once, before the query; a stop requested while the query runs
  // is not seen.
  if (ctx.stop_requested()) return base::Fail(base::Wrap("db.querycontext", base::New("context canceled")));
  auto rows = (*p)->Query(query, args, lake::AfterUse::Discard);
  if (!rows) return base::Fail(base::Wrap("db.querycontext", rows.error()));
  return rows;
}

base::Result<ReadPool> Server::ReadsOf(std::string_view database) const {
  // ReadsOf("Sales") off Azure gives master's pool with database "Sales", so Query goes through
  // QueryIn. On Azure it gives Sales's own pool with no database. ReadsOf("") gives master's own
  // pool.
  std::string_view name = database.empty() ? std::string_view("master") : database;
  bool own = AzureDB() || name == "master";
  auto p = pool(own ? name : "master");
  if (!p) return base::Fail(p.error());
  return ReadPool{*p, own ? std::string() : std::string(name)};
}

base::Result<std::shared_ptr<lake::Pool>> Server::Open(std::stop_token, std::string_view database) const {
  return pool(database);
}

base::Result<std::vector<std::string>> Server::Databases() const {
  auto p = pool("master");
  if (!p) return base::Fail(base::Wrap("s.opendb.master", p.error()));
  auto rows = (*p)->Query(kDatabasesQuery);
  if (!rows) return base::Fail(base::Wrap("pool.query", rows.error()));
  std::vector<std::string> names;
  while (rows->Next()) {
    std::string name;
    // Strict mapping of the single [name] column onto a string.
    if (base::Error err = lake::MapOnto(name, rows->Columns(), rows->Row(), lake::Mapping::Strict)) {
      return base::Fail(base::Wrap("rows.scan", err));
    }
    names.push_back(std::move(name));
  }
  // Both are taken before checking, so the row set is closed even when reading failed; the read
  // error is reported in preference to the close error.
  base::Error err = rows->Err();
  base::Error closed = rows->Close();
  if (err || closed) return base::Fail(base::Wrap("rows.err", err ? err : closed));
  return names;
}

}  // namespace tessaro::ormo
