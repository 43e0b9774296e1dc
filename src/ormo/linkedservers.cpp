#include "ormo/linkedservers.h"

#include "ormo/catalog.h"

namespace tessaro::ormo {

namespace {

constexpr std::string_view kLinkedServer =
    "SELECT server_id, [name], product, provider, COALESCE(data_source, '') AS data_source, "
    "COALESCE([catalog], '') AS [catalog], is_linked, is_data_access_enabled, query_timeout, connect_timeout, "
    "is_remote_login_enabled, is_rpc_out_enabled, is_remote_proc_transaction_promotion_enabled, "
    "is_collation_compatible, uses_remote_collation, COALESCE(collation_name, '') AS collation_name, "
    "lazy_schema_validation "
    "FROM sys.servers WHERE server_id <> 0 AND [name] = @p1 AND [name] <> @@SERVERNAME";

}  // namespace

const std::string_view LinkedLoginQueryLogin =
    "SELECT ll.server_id, local_principal_id, p.[name] AS [login], uses_self_credential, "
    "COALESCE(remote_name, '') AS remote_name "
    "FROM sys.linked_logins ll JOIN sys.servers s ON s.server_id = ll.server_id "
    "JOIN sys.server_principals p ON p.principal_id = ll.local_principal_id "
    "WHERE s.[name] = @p1 AND p.[name] = @p2";

const std::string_view LinkedLoginQueryDefault =
    "SELECT ll.server_id, local_principal_id, '' AS [login], uses_self_credential, "
    "COALESCE(remote_name, '') AS remote_name "
    "FROM sys.linked_logins ll JOIN sys.servers s ON s.server_id = ll.server_id "
    "WHERE s.[name] = @p1 AND ll.local_principal_id = 0";

void LinkedServer::Columns(lake::Fields& f) {
  f.Add("server_id", ID);
  f.Add("name", Name);
  f.Add("product", Product);
  f.Add("provider", Provider);
  f.Add("data_source", DataSource);
  f.Add("catalog", Catalog);
  f.Add("is_linked", Linked);
  f.Add("is_data_access_enabled", DataAccess);
  f.Add("query_timeout", QueryTimeout);
  f.Add("connect_timeout", ConnectTimeout);
  f.Add("is_remote_login_enabled", RPC);
  f.Add("is_rpc_out_enabled", RPCOut);
  f.Add("is_remote_proc_transaction_promotion_enabled", MSDTC);
  f.Add("is_collation_compatible", CollationCompatible);
  f.Add("uses_remote_collation", UseRemoteCollation);
  f.Add("collation_name", CollationName);
  f.Add("lazy_schema_validation", LazySchemaValidation);
}

void LinkedLogin::Columns(lake::Fields& f) {
  f.Add("server_id", ServerID);
  f.Add("local_principal_id", LocalPrincipalID);
  f.Add("login", Login);
  f.Add("uses_self_credential", UseSelf);
  f.Add("remote_name", RemoteName);
}

base::WithError<LinkedServer> GetLinkedServer(const Server& srv, std::string_view name) {
  LinkedServer ls;
  ls.set_server(srv);
  base::Error err = catalog::Found(ls.Exists, srv.Get(ls, kLinkedServer, {std::string(name)}), "ls.get");
  if (ls.Exists) return {std::move(ls), {}};
  // Not found reads as a new linked server; a failed row may have filled
  // some fields, so both start afresh.
  LinkedServer fresh;
  fresh.set_server(srv);
  if (!err) {
    fresh.Name = std::string(name);
    fresh.DataAccess = true;
  }
  return {std::move(fresh), err};
}

base::WithError<LinkedLogin> GetLinkedLogin(const Server& srv, std::string_view server, std::string_view login) {
  LinkedLogin ll;
  base::Error err = login.empty()
                        ? srv.Get(ll, LinkedLoginQueryDefault, {std::string(server)})
                        : srv.Get(ll, LinkedLoginQueryLogin, {std::string(server), std::string(login)});
  if (!err) {
    ll.Exists = true;
    return {std::move(ll), {}};
  }
  if (base::Is(err, lake::ErrNoRows)) return {LinkedLogin{}, {}};
  return {LinkedLogin{}, err};
}

}  // namespace tessaro::ormo
