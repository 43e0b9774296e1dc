#pragma once
// Reading databases, and the scripts that create and drop one.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "ormo/lake/scan.h"
#include "ormo/server.h"
#include "ormo/tsql/script.h"

namespace tessaro::ormo {

/// A database as sys.databases describes it (snapshots are never read).
struct Database : Common {
  std::int64_t ID = 0;
  std::string Name;
  std::string Owner;  // "*** Unknown Account ***" when the owner is unknown
  lake::Bytes OwnerSID;
  std::uint8_t CompatibilityLevel = 0;
  bool RCSI = false;
  std::string RecoveryModel;  // FULL, BULK_LOGGED, SIMPLE
  std::string PageVerify;
  bool Writable = false;  // not read-only and online
  bool System = false;    // the name is a system database's

  void Columns(lake::Fields& f);

  /// The scripts, both in master, that create the database and give it to
  /// owner ("sa" when empty). Fails for a record without a name ("database
  /// name is required") or one that says the database exists.
  base::Result<tsql::ScriptArray> ScriptCreate(std::string_view owner) const;

  /// The script, in master, that drops the database. Fails for a record
  /// without a name or one that does not say the database exists.
  base::Result<tsql::ScriptArray> ScriptDrop() const;
};

/// The databases that are online and writable, system ones included, in
/// the server's order. Failures are wrapped "s.opendb.master" or
/// "pool.select".
base::Result<std::vector<Database>> AllDatabases(const Server& srv);

/// Reads the database of that name, read-only and offline ones included
/// (with Writable false). Not found is Exists false with Name set and
/// Writable true, so that a caller may go on and create it. Failures are
/// wrapped "s.opendb.master" or "pool.get"; the record holds the handle and
/// the name in every case.
base::WithError<Database> GetDatabase(const Server& srv, std::string_view name);

/// The names of the databases whose owner is login (as the server's
/// collation compares names), from the snapshot the look-ups of
/// GetDatabase share: one read per pass. Fails when the catalog cannot be
/// read whole.
base::Result<std::vector<std::string>> DatabasesOwnedBy(const Server& srv, std::string_view login);

/// How many sessions other than the caller's are in the database now (0
/// for one that does not exist). The sessions of every database are read
/// at once, after the handle's pools outside master are closed
/// (Server::CloseDatabases), and answer until a statement that may change
/// what the server stores runs. A failure is wrapped "db.get".
base::Result<std::int64_t> OtherSessions(const Server& srv, std::string_view name);

/// A record for a database to be created, owned by "sa"; an empty name
/// gives "name cannot be empty" with the record.
base::WithError<Database> NewDatabase(const Server& srv, std::string_view name);

}  // namespace tessaro::ormo
