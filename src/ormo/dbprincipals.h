#pragma once
// Reading the principals of one database: its users, its roles and who is
// a member of a role.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "ormo/lake/scan.h"
#include "ormo/server.h"

namespace tessaro::ormo {

/// A user of a database, of any kind: a SQL user, a Windows user or group,
/// a user mapped to a certificate or an asymmetric key, or an external
/// user or group.
struct DatabaseUser : Common {
  std::int64_t ID = 0;
  std::string Name;
  std::string Type;           // S SQL, U Windows, G Windows group, C certificate, K asymmetric key, E external, X external group
  std::string DefaultSchema;  // empty when none
  lake::Bytes SID;
  bool Disabled = false;  // holds no plain GRANT of CONNECT in the database

  void Columns(lake::Fields& f);
};

/// A role of a database.
struct DatabaseRole {
  std::int64_t ID = 0;
  std::string Name;
  bool FixedRole = false;
  std::string Owner;
  std::string Database;
  bool Exists = false;

  void Columns(lake::Fields& f);
};

/// Reads the user of that name in the database. Database and user are
/// required; a database that does not exist gives Exists false without a
/// query in it. Failures are wrapped "s.getdatabase", "opendb.database" or
/// "db.get"; the record holds the handle in every case.
base::WithError<DatabaseUser> GetDatabaseUser(const Server& srv, std::string_view database, std::string_view user);

/// Reads the role of that name in the database, as GetDatabaseUser does;
/// failures of the query or of the database's pool are wrapped "db.get".
base::WithError<DatabaseRole> GetDatabaseRole(const Server& srv, std::string_view database, std::string_view role);

/// True when member is a member of the role in that database (and only
/// there). Database, role and member are required; a database that does
/// not exist gives false. Failures are wrapped "s.getdatabase" or "db.get".
/// The name of the user of the database mapped to the SID (its bytes; dbo
/// for the owner's), from the snapshot GetDatabaseUser's look-ups share:
/// one read per database and pass. Empty when none is; fails when the
/// catalog cannot be read whole.
base::Result<std::string> DatabaseUserWithSID(const Server& srv, std::string_view database, const lake::Bytes& sid);

/// The members of the role in the database, as the server's collation
/// compares names, from the snapshot IsDatabaseRoleMember's look-ups share:
/// one read per database and pass. A database that does not exist has
/// none; fails when the catalog cannot be read whole.
base::Result<std::vector<std::string>> MembersOfRole(const Server& srv, std::string_view database,
                                                    std::string_view role);

base::Result<bool> IsDatabaseRoleMember(const Server& srv, std::string_view database, std::string_view role,
                                        std::string_view member);

}  // namespace tessaro::ormo
