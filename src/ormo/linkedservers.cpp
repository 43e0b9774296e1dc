#include "ormo/linkedservers.h"

#include "ormo/catalog.h"

namespace tessaro::ormo {

namespace {

constexpr std::string_view kLinkedServers =
    "SELECT server_id, [name], product, provider, COALESCE(data_source, '') AS data_source, "
    "COALESCE([catalog], '') AS [catalog], is_linked, is_data_access_enabled, query_timeout, connect_timeout, "
    "is_remote_login_enabled, is_rpc_out_enabled, is_remote_proc_transaction_promotion_enabled, "
    "is_collation_compatible, uses_remote_collation, COALESCE(collation_name, '') AS collation_name, "
    "lazy_schema_validation "
    "FROM sys.servers WHERE server_id <> 0";
constexpr std::string_view kLinkedServerByName = " AND [name] = @p1";
constexpr std::string_view kNotTheInstance = " AND [name] <> @@SERVERNAME";

// The login mapping queries: every mapping of a local login, or every
// default mapping, each with the linked server's name; or those of one
// linked server (@p1) and, for a local login, of one login (@p2).
constexpr std::string_view kServerName = "s.[name] AS server_name, ";
constexpr std::string_view kLoginMappings =
    "ll.server_id, local_principal_id, p.[name] AS [login], uses_self_credential, "
    "COALESCE(remote_name, '') AS remote_name "
    "FROM sys.linked_logins ll JOIN sys.servers s ON s.server_id = ll.server_id "
    "JOIN sys.server_principals p ON p.principal_id = ll.local_principal_id";
constexpr std::string_view kLoginMappingByName = " WHERE s.[name] = @p1 AND p.[name] = @p2";
constexpr std::string_view kDefaultMappings =
    "ll.server_id, local_principal_id, '' AS [login], uses_self_credential, "
    "COALESCE(remote_name, '') AS remote_name "
    "FROM sys.linked_logins ll JOIN sys.servers s ON s.server_id = ll.server_id WHERE ";
constexpr std::string_view kDefaultMappingByName = "s.[name] = @p1 AND ";
constexpr std::string_view kDefaultMappingOnly = "ll.local_principal_id = 0";

std::string concat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out += p;
  return out;
}

// A login mapping read with its linked server's name, the key of the
// snapshot of every mapping.
struct namedLinkedLogin {
  std::string Server;
  LinkedLogin Mapping;
  void Columns(lake::Fields& f) {
    f.Add("server_name", Server);
    Mapping.Columns(f);
  }
};

}  // namespace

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
  auto found = catalog::GetByKey<LinkedServer>(
      srv, "linked_servers", "", std::string(name), ls,
      [&] { return catalog::SelectAll<LinkedServer>(srv, "master", concat({kLinkedServers, kNotTheInstance})); },
      [](const LinkedServer& row) { return row.Name; },
      [&](LinkedServer& row) {
        return catalog::GetOnMaster(srv, "ls.get", row, concat({kLinkedServers, kLinkedServerByName, kNotTheInstance}),
                                    {std::string(name)});
      });
  if (found && *found) {
    ls.set_server(srv);
    ls.Exists = true;
    return {std::move(ls), {}};
  }
  // Not found reads as a new linked server; a failed row may have filled
  // some fields, so both start afresh.
  LinkedServer fresh;
  fresh.set_server(srv);
  if (found) {
    fresh.Name = std::string(name);
    fresh.DataAccess = true;
  }
  return {std::move(fresh), found ? base::Error() : found.error()};
}

base::WithError<LinkedLogin> GetLinkedLogin(const Server& srv, std::string_view server, std::string_view login) {
  bool by_default = login.empty();
  namedLinkedLogin row;
  auto found = catalog::GetByKey<namedLinkedLogin>(
      srv, by_default ? "linked_logins.default" : "linked_logins", "",
      by_default ? SnapshotKey({server}) : SnapshotKey({server, login}), row,
      [&] {
        std::string all = by_default ? concat({"SELECT ", kServerName, kDefaultMappings, kDefaultMappingOnly})
                                     : concat({"SELECT ", kServerName, kLoginMappings});
        return catalog::SelectAll<namedLinkedLogin>(srv, "master", all);
      },
      [by_default](const namedLinkedLogin& r) {
        return by_default ? SnapshotKey({r.Server}) : SnapshotKey({r.Server, r.Mapping.Login});
      },
      [&](namedLinkedLogin& r) -> base::Result<bool> {
        base::Error err =
            by_default
                ? srv.Get(r.Mapping, concat({"SELECT ", kDefaultMappings, kDefaultMappingByName, kDefaultMappingOnly}),
                          {std::string(server)})
                : srv.Get(r.Mapping, concat({"SELECT ", kLoginMappings, kLoginMappingByName}),
                          {std::string(server), std::string(login)});
        if (base::Is(err, lake::ErrNoRows)) return false;
        if (err) return base::Fail(err);
        return true;
      });
  if (!found) return {LinkedLogin{}, found.error()};
  if (!*found) return {LinkedLogin{}, {}};
  row.Mapping.Exists = true;
  return {std::move(row.Mapping), {}};
}

}  // namespace tessaro::ormo
