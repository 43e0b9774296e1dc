#pragma once
// The open handle on one SQL Server instance: its connection record, one
// connection pool per database, and the instance's properties read once
// when it is opened. Every reader, handler and command works through it.

#include <chrono>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "conhelm/connection.h"
#include "ormo/edition.h"
#include "ormo/lake/dbpool.h"
#include "ormo/lake/pool.h"
#include "ormo/lake/scan.h"
#include "ormo/lake/value.h"
#include "ormo/snapshot.h"
#include "ormo/tsql/executor.h"
#include "ormo/tsql/script.h"

namespace tessaro::ormo {

/// Open connections per pool of every new handle (set once at set-up).
inline int MaxOpenConns = 5;
/// Connections older than this are not reused (set once at set-up).
inline std::chrono::seconds ConnMaxLifetime{60};
/// How long a change that waits while other sessions use its database
/// (READ_COMMITTED_SNAPSHOT) may wait for its answer before it is
/// cancelled: the server would wait for them without end.
inline std::chrono::seconds SessionWaitTimeout{30};

/// Where a read of one database's catalog runs: a pool, and the database
/// its query is switched to (none when the pool is the database's own).
struct ReadPool {
  std::shared_ptr<lake::Pool> pool;
  std::string database;

  /// Runs the query there and hands its open row set to the caller.
  base::Result<lake::Rows> Query(std::string_view query, const lake::Args& args = {}) const {
    return database.empty() ? pool->Query(query, args) : pool->QueryIn(database, query, args);
  }
};

/// An open handle. Copies share the pool set: closing any copy closes the
/// pools of all, and when the last copy goes the pools still open close.
/// Safe for use by several threads once opened.
class Server : public tsql::Executor {
 public:
  conhelm::Connection Connection;  // the record after the opening defaults

  std::string InstanceName;   // @@SERVERNAME
  std::string ComputerName;   // SERVERPROPERTY('MachineName'), empty when NULL
  std::string InstanceOnly;   // SERVERPROPERTY('InstanceName'), empty for a default instance
  std::string OriginalLogin;  // ORIGINAL_LOGIN()
  std::string Domain;         // DEFAULT_DOMAIN(), or "__NULLDOMAIN__"
  bool SysAdmin = false;      // the login is in the sysadmin role
  std::string Database;       // DB_NAME() of the connection the handle was opened in
  std::int64_t EditionID = 0;
  Edition EngineEdition;
  std::string ProductVersion;  // such as 15.0.4153.1
  std::string Collation;       // SERVERPROPERTY('Collation'): how the instance compares names; empty when NULL
  bool DBOwner = false;        // the user is in db_owner of Database

  /// Closes every pool of the handle (and of its copies).
  base::Error Close() const;
  /// Closes the pools of one database (any case of its name), in this handle
  /// and its copies, so that none of the handle's idle connections is left
  /// in it: a database is dropped, or some of its options changed, only
  /// while no other connection is in it. Later use opens a new pool.
  base::Error CloseDB(std::string_view database) const;

  /// Closes the pools of every database but master, in this handle and its
  /// copies, so that none of the handle's idle connections is left outside
  /// master. Later use opens new pools.
  base::Error CloseDatabases() const;

  /// Runs one statement without parameters in the database's pool ("master"
  /// for an empty name), discarding its results. outcome, when given, gets
  /// the error Execute returns (or none) as soon as the statement has run
  /// or failed on a connection, before that connection goes back to its
  /// pool (lake::Pool::Exec); it is not called when no connection could be
  /// had.
  /// A time-out limits how long the statement waits for its answer
  /// (lake::Pool::Exec); none waits as long as the server takes.
  base::Error Execute(std::string_view database, std::string_view statement,
                      const lake::Pool::Outcome& outcome = {}, std::chrono::seconds timeout = {}) const;
  base::Error Execute(std::string_view database, std::string_view statement) override {
    return static_cast<const Server&>(*this).Execute(database, statement);
  }
  /// Execute of a batch that is one change and then the query that reads
  /// what it left (with the query's args): outcome gets none, or the
  /// request's error, before the connection goes back, marked
  /// lake::ErrOutcomeUnknown when the server answered it (it may be the
  /// query's, after the change took effect); the query's open rows come
  /// back.
  base::Result<lake::Rows> ExecuteAndRead(std::string_view database, std::string_view batch, const lake::Args& args,
                                          const lake::Pool::Outcome& outcome) const;
  /// The database's pool as a runner of statements, for change scripts.
  base::Result<tsql::PoolExec> OpenDB(std::string_view database) override;
  /// Runs every script in order through Execute in master (tsql::ApplyBatch).
  base::Error ApplyBatch(tsql::ScriptArray& scripts) { return tsql::ApplyBatch(*this, scripts); }

  /// Runs a query in the database's pool and counts the rows it returns.
  base::Result<std::int64_t> CountRows(std::string_view database, std::string_view query,
                                       const lake::Args& args = {}) const;

  /// One-row query on the master pool mapped onto dest; the query's errors,
  /// lake::ErrNoRows among them, come back unwrapped.
  template <class T>
  base::Error Get(T& dest, std::string_view query, const lake::Args& args = {}) const;

  /// Many-row query on the master pool appended to dest.
  template <class T>
  base::Error Select(std::vector<T>& dest, std::string_view query, const lake::Args& args = {}) const;

  /// One-row read of the database (ReadsOf); lake::ErrNoRows comes back
  /// unwrapped, other query errors wrapped "db.get".
  template <class T>
  base::Error GetFromDB(std::string_view database, T& dest, std::string_view query,
                        const lake::Args& args = {}) const;
  /// GetFromDB; the stop token does not reach the query.
  template <class T>
  base::Error GetFromDBContext(std::stop_token, std::string_view database, T& dest, std::string_view query,
                               const lake::Args& args = {}) const {
    return GetFromDB(database, dest, query, args);
  }

  /// Runs a query in the database's pool and hands its open row set to the
  /// caller, who reads and closes it. A row set without rows is no error.
  /// The connection is closed, not reused, when the row set is closed: the
  /// caller's query may have changed its session.
  base::Result<lake::Rows> QueryDBContext(std::stop_token ctx, std::string_view database, std::string_view query,
                                          const lake::Args& args = {}) const;

  /// Where the reads of the database's catalog run ("master" for an empty
  /// name): every database's reads share the connections of master's pool,
  /// each query switched to its database by USE and back
  /// (lake::Pool::QueryIn), so that a pass that reads many databases opens
  /// few connections. On Azure SQL Database, which refuses USE to another
  /// database (a connection is to one database), in the database's own pool.
  base::Result<ReadPool> ReadsOf(std::string_view database) const;

  /// The pool of the database; the stop token is not used.
  base::Result<std::shared_ptr<lake::Pool>> Open(std::stop_token ctx, std::string_view database) const;

  /// The user databases that are online and writable, by name.
  base::Result<std::vector<std::string>> Databases() const;

  /// Azure SQL Database (engine edition 5).
  bool AzureDB() const { return EngineEdition == EditionSQLDatabase; }
  /// An edition with SQL Server Agent (2, 3 or 8).
  bool HasAgent() const {
    return EngineEdition == EditionStandard || EngineEdition == EditionEnterprise || EngineEdition == EditionManaged;
  }

  /// Looks key up in the handle's snapshot of a catalog (see Snapshots):
  /// catalog names the reader, database is the database whose catalog it
  /// is (empty for the instance's). Ask when the caller should ask the
  /// server by name, as a handle without snapshots always does.
  template <class Row>
  SnapshotAnswer<Row> FindInSnapshot(std::string_view catalog, std::string_view database,
                                                   const std::string& key, const Snapshots::Load<Row>& load,
                                                   const Snapshots::KeyOf<Row>& key_of) const;
  /// Keeps what a look-up of key by name found (row, or none when null),
  /// the change count noted before it was sent, in the snapshot of the
  /// catalog (Snapshots::Keep).
  template <class Row>
  void KeepInSnapshot(std::string_view catalog, std::string_view database, const std::string& key, const Row* row,
                      std::uint64_t noted) const {
    if (snapshots_) snapshots_->Keep<Row>(catalog, database, key, row, noted);
  }
  /// Tells the handle that something outside its pools (another program
  /// on its own connection) may have changed what the server stores.
  void NoteChange() const { dbpool_.NoteChange(); }
  /// How many statements that may change what the server stores the
  /// handle's pools have seen, and changes noted: what was read before
  /// still holds while it stays the same.
  std::uint64_t Changes() const { return dbpool_.Changes(); }

  /// The release functions below read the release from ProductVersion,
  /// except on Azure SQL Database and a managed instance, whose product
  /// version does not tell it: theirs is the newest release known.
  /// The major version: the first part of ProductVersion as a number.
  base::Result<int> MajorVersion() const;
  /// The release name of the major version ("2022").
  base::Result<std::string> ProductVersionString() const;
  /// The highest database compatibility level of the major version.
  base::Result<int> MaxCompat() const;
  /// Whether a compatibility level is allowed on the major version.
  base::Error ValidCompat(int level) const;

 private:
  friend base::WithError<Server> NewServerCxn(conhelm::Connection conn);
  base::Result<std::shared_ptr<lake::Pool>> pool(std::string_view database) const;

  mutable lake::DBPool dbpool_;
  std::shared_ptr<Snapshots> snapshots_;  // none for a handle that was never opened
};

/// Opens a handle: defaults (application "tessaro", both time-outs 15
/// seconds), the pool set, the properties query in the record's database
/// and the Azure SQL Database rule. The handle comes back also with an error;
/// its pools then stay until Close (or until the last copy goes).
base::WithError<Server> NewServerCxn(conhelm::Connection conn);

/// NewServerCxn for a server name with integrated authentication.
base::WithError<Server> NewServer(std::string_view fqdn);

/// The version functions on a handle that may be missing ("server is nil ").
base::Result<int> MajorVersion(const Server* s);
base::Result<std::string> ProductVersionString(const Server* s);
base::Result<int> MaxCompat(const Server* s);
base::Error ValidCompat(const Server* s, int level);
/// The compatibility levels the release of the handle's version takes, the
/// highest first; fails as ValidCompat does for a version it cannot tell.
base::Result<std::vector<int>> CompatLevels(const Server* s);
/// Whether some supported release accepts the compatibility level.
bool KnownCompat(std::int64_t level);
/// The release names ProductVersionString gives, oldest first ("2000" ...
/// "2022", "vNext").
std::vector<std::string_view> ReleaseNames();

/// What every catalog record carries: the handle it was read from and
/// whether the catalog query found the object ("not found" is no error).
class Common {
 public:
  bool Exists = false;

  /// The handle the record was read from.
  const Server& server() const { return server_; }
  void set_server(const Server& s) { server_ = s; }

 private:
  Server server_;
};

template <class Row>
SnapshotAnswer<Row> Server::FindInSnapshot(std::string_view catalog, std::string_view database,
                                                         const std::string& key, const Snapshots::Load<Row>& load,
                                                         const Snapshots::KeyOf<Row>& key_of) const {
  if (!snapshots_) return SnapshotAnswer<Row>{};
  return snapshots_->Find<Row>(catalog, database, key, dbpool_.Changed(), load, key_of);
}

template <class T>
base::Error Server::Get(T& dest, std::string_view query, const lake::Args& args) const {
  auto p = pool("master");
  if (!p) return base::Wrap("dbpool.open", p.error());
  return lake::Get(**p, dest, query, args);
}

template <class T>
base::Error Server::Select(std::vector<T>& dest, std::string_view query, const lake::Args& args) const {
  auto p = pool("master");
  if (!p) return base::Wrap("dbpool.open", p.error());
  return lake::Select(**p, dest, query, args);
}

template <class T>
base::Error Server::GetFromDB(std::string_view database, T& dest, std::string_view query,
                              const lake::Args& args) const {
  auto p = ReadsOf(database);
  if (!p) return base::Wrap("s.opendb", p.error());
  auto rows = p->Query(query, args);
  base::Error err = rows ? lake::GetRow(*rows, dest) : rows.error();
  if (base::Is(err, lake::ErrNoRows)) return err;
  return base::Wrap("db.get", err);
}

}  // namespace tessaro::ormo
