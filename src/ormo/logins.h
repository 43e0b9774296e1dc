#pragma once
// Reading logins: one login by name, and the names of the SQL logins.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "ormo/lake/scan.h"
#include "ormo/server.h"

namespace tessaro::ormo {

/// A login of the instance (or, on Azure SQL Database, a SQL login of its
/// master database) as the catalog describes it.
struct Login : Common {
  std::int64_t ID = 0;
  std::string Name;
  std::string Type;  // S SQL login, U Windows login, G Windows group
  bool Disabled = false;
  lake::Bytes SID;
  std::string DefaultDatabase;
  bool PolicyChecked = false;
  bool ExpirationChecked = false;
  lake::Bytes PasswordHash;  // empty for Windows logins
  bool ConnectGranted = false;

  void Columns(lake::Fields& f);
};

/// Reads the login of that name; server roles and certificate logins are
/// not logins here. Not found is Exists false, never an error. A failed
/// query is wrapped "db.get"; on Azure SQL Database, where only the SQL
/// logins of master are read, a master pool that cannot be had is wrapped
/// "opendb.master". The record holds the handle in every case.
base::WithError<Login> GetLogin(const Server& srv, std::string_view name);

/// Runs create, a statement that creates the login of that name, in
/// master with GetLogin's query for the name in the same request, outcome
/// as Server::Execute's; what the query found (Exists false when nothing,
/// as GetLogin). Not for Azure SQL Database, whose logins are
/// read on a pool of their own. A failed creation is wrapped "db.exec", a
/// failed read "db.get".
base::WithError<Login> CreateAndGetLogin(const Server& srv, std::string_view create, std::string_view name,
                                         const lake::Pool::Outcome& outcome);

/// The name of the login holding the SID (its bytes), from the snapshot
/// GetLogin's look-ups share: one read per pass. Empty when none holds it;
/// fails when the catalog cannot be read whole.
base::Result<std::string> LoginWithSID(const Server& srv, const lake::Bytes& sid);

}  // namespace tessaro::ormo
