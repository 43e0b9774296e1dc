#include "ormo/logins.h"

#include "base/secret.h"
#include "base/utf8.h"
#include "ormo/catalog.h"

namespace tessaro::ormo {

namespace {

// The password columns come from sys.sql_logins, so a Windows login or group
// reads them as false, false and empty. Only a granted CONNECT SQL (with or
// without grant option) counts as connect permission: a DENY is no grant.
constexpr std::string_view kInstanceLogin =
    "SELECT sp.principal_id, sp.[name], sp.[type], sp.is_disabled, sp.[sid], sp.[default_database_name], "
    "COALESCE(l.is_policy_checked, 0) AS is_policy_checked, "
    "COALESCE(l.is_expiration_checked, 0) AS is_expiration_checked, "
    "COALESCE(l.password_hash, 0x) AS password_hash, "
    "CAST(CASE WHEN EXISTS (SELECT * FROM sys.server_permissions WHERE class = 100 "
    "AND grantee_principal_id = sp.principal_id AND [type] = 'COSQ' AND [state] IN ('G', 'W')) "
    "THEN 1 ELSE 0 END AS BIT) AS connect_granted "
    "FROM sys.server_principals sp LEFT JOIN sys.sql_logins l ON l.principal_id = sp.principal_id "
    "WHERE sp.[type] IN ('S', 'U', 'G')";
constexpr std::string_view kInstanceLoginByName = " AND sp.[name] = @p1";

constexpr std::string_view kAzureLogin =
    "SELECT principal_id, [name], [type], is_disabled, [sid], [default_database_name], "
    "COALESCE(is_policy_checked, 0) AS is_policy_checked, "
    "COALESCE(is_expiration_checked, 0) AS is_expiration_checked, "
    "COALESCE(password_hash, 0x) AS password_hash "
    "FROM sys.sql_logins";
constexpr std::string_view kAzureLoginByName = " WHERE [name] = @p1";

std::string loginKey(const Login& l) { return l.Name; }

base::Result<bool> getInstanceLogin(const Server& srv, std::string_view name, Login& login) {
  return catalog::GetOnMaster(srv, "db.get", login, std::string(kInstanceLogin) + std::string(kInstanceLoginByName),
                              {std::string(name)});
}

// Azure SQL Database has no server principals to speak of: its logins are
// the SQL logins of master, which carry no connect permission row.
base::Result<bool> getAzureDBLogin(const Server& srv, std::string_view name, Login& login) {
  return catalog::GetOne(srv, "master", "opendb.master", "db.get", login,
                         std::string(kAzureLogin) + std::string(kAzureLoginByName), {std::string(name)});
}

}  // namespace

void Login::Columns(lake::Fields& f) {
  f.Add("principal_id", ID);
  f.Add("name", Name);
  f.Add("type", Type);
  f.Add("is_disabled", Disabled);
  f.Add("sid", SID);
  f.Add("default_database_name", DefaultDatabase);
  f.Add("is_policy_checked", PolicyChecked);
  f.Add("is_expiration_checked", ExpirationChecked);
  f.Add("password_hash", PasswordHash);
  f.Add("connect_granted", ConnectGranted);
}

base::WithError<Login> GetLogin(const Server& srv, std::string_view name) {
  bool azure = srv.AzureDB();
  Login login;
  auto found = catalog::GetByKey<Login>(
      srv, lake::catalogs::kLogins, "", std::string(name), login,
      [&] { return catalog::SelectAll<Login>(srv, "master", azure ? kAzureLogin : kInstanceLogin); }, loginKey,
      [&](Login& l) { return azure ? getAzureDBLogin(srv, name, l) : getInstanceLogin(srv, name, l); }, true);
  login.set_server(srv);
  if (!found) return {std::move(login), found.error()};
  login.Exists = *found;
  return {std::move(login), {}};
}

base::WithError<Login> CreateAndGetLogin(const Server& srv, std::string_view create, std::string_view name,
                                         const lake::Pool::Outcome& outcome) {
  Login login;
  login.set_server(srv);
  // The creation may carry a password.
  std::string batch(base::TrimSpace(create));
  base::WipeOnExit wipe(batch);
  if (!batch.ends_with(';')) batch += ';';
  batch += "\n" + std::string(kInstanceLogin) + std::string(kInstanceLoginByName);
  auto rows = srv.ExecuteAndRead("", batch, {std::string(name)}, outcome);
  if (!rows) return {std::move(login), rows.error()};
  base::Error err = lake::GetRow(*rows, login);
  login.set_server(srv);
  login.Exists = !err;
  if (base::Is(err, lake::ErrNoRows)) err = {};
  if (err) return {std::move(login), base::Wrap("db.get", err)};
  return {std::move(login), {}};
}

base::Result<std::string> LoginWithSID(const Server& srv, const lake::Bytes& sid) {
  bool azure = srv.AzureDB();
  auto all = catalog::WholeCatalog<Login>(
      srv, "logins", "", [&] { return catalog::SelectAll<Login>(srv, "master", azure ? kAzureLogin : kInstanceLogin); },
      loginKey);
  if (!all) return base::Fail(all.error());
  for (const Login& l : (*all)->rows)
    if (!sid.empty() && l.SID == sid) return l.Name;
  return std::string();
}

}  // namespace tessaro::ormo
