// Linked servers and their login mappings (sys.servers, sys.linked_logins).
//
// State: linked_servers[]: name*, server_id, product, provider,
// data_source, catalog, is_linked, data_access, query_timeout,
// connect_timeout, rpc, rpc_out, msdtc, collation_compatible,
// use_remote_collation, collation_name, lazy_schema_validation, and
// logins[] {local_login ("" or absent for the default mapping), uses_self,
// remote_name}; without logins a linked server has the default mapping
// that uses the caller's own credentials, as sp_addlinkedserver makes it.

#include "sim/model/catalog.h"
#include "sim/registry.h"

namespace tessaro::sim {
namespace {

constexpr const char* kLinkedServer =
    "SELECT server_id, [name], product, provider, COALESCE(data_source, '') AS data_source, "
    "COALESCE([catalog], '') AS [catalog], is_linked, is_data_access_enabled, query_timeout, connect_timeout, "
    "is_remote_login_enabled, is_rpc_out_enabled, is_remote_proc_transaction_promotion_enabled, "
    "is_collation_compatible, uses_remote_collation, COALESCE(collation_name, '') AS collation_name, "
    "lazy_schema_validation "
    "FROM sys.servers WHERE server_id <> 0 AND [name] = @p1 AND [name] <> @@SERVERNAME";

constexpr const char* kLinkedLoginByLogin =
    "SELECT ll.server_id, local_principal_id, p.[name] AS [login], uses_self_credential, "
    "COALESCE(remote_name, '') AS remote_name "
    "FROM sys.linked_logins ll JOIN sys.servers s ON s.server_id = ll.server_id "
    "JOIN sys.server_principals p ON p.principal_id = ll.local_principal_id "
    "WHERE s.[name] = @p1 AND p.[name] = @p2";

constexpr const char* kLinkedLoginDefault =
    "SELECT ll.server_id, local_principal_id, '' AS [login], uses_self_credential, "
    "COALESCE(remote_name, '') AS remote_name "
    "FROM sys.linked_logins ll JOIN sys.servers s ON s.server_id = ll.server_id "
    "WHERE s.[name] = @p1 AND ll.local_principal_id = 0";

int64_t serverID(const Json& servers, size_t index) {
  const Json& s = servers.at(index);
  return s.contains("server_id") ? s["server_id"].get<int64_t>() : static_cast<int64_t>(index) + 1;
}

Value flag(const Json& s, const char* key, bool fallback) { return Value::Bool(s.value(key, fallback)); }

void linkedServer(Call& c) {
  ResultSet rs({Column::Int("server_id"), Column::NVarChar("name"), Column::NVarChar("product"),
                Column::NVarChar("provider"), Column::NVarChar("data_source", 4000), Column::NVarChar("catalog"),
                Column::Bit("is_linked"), Column::Bit("is_data_access_enabled"), Column::Int("query_timeout"),
                Column::Int("connect_timeout"), Column::Bit("is_remote_login_enabled"), Column::Bit("is_rpc_out_enabled"),
                Column::Bit("is_remote_proc_transaction_promotion_enabled"), Column::Bit("is_collation_compatible"),
                Column::Bit("uses_remote_collation"), Column::NVarChar("collation_name"),
                Column::Bit("lazy_schema_validation")});
  Json& servers = c.state.Section("linked_servers", Json::array());
  std::string name = c.Arg("@p1").AsText();
  if (!catalog::Same(name, c.state.Property("server_name"))) {
    for (size_t i = 0; i < servers.size(); ++i) {
      const Json& s = servers[i];
      if (!catalog::Same(catalog::Text(s, "name"), name)) continue;
      rs.Add({Value::Int(serverID(servers, i)), Value::Text(catalog::Text(s, "name")),
              Value::Text(catalog::Text(s, "product")), Value::Text(catalog::Text(s, "provider", "SQLNCLI")),
              Value::Text(catalog::Text(s, "data_source")), Value::Text(catalog::Text(s, "catalog")),
              flag(s, "is_linked", true), flag(s, "data_access", true),
              Value::Int(s.value("query_timeout", 0)), Value::Int(s.value("connect_timeout", 0)),
              flag(s, "rpc", false), flag(s, "rpc_out", false), flag(s, "msdtc", true),
              flag(s, "collation_compatible", false), flag(s, "use_remote_collation", true),
              Value::Text(catalog::Text(s, "collation_name")), flag(s, "lazy_schema_validation", false)});
    }
  }
  c.reply.Rows(std::move(rs));
}

// The mapping rows of @p1 for the local login named login, or for the
// default mapping when by_login is false.
void linkedLogin(Call& c, bool by_login) {
  std::string login = by_login ? c.Arg("@p2").AsText() : "";
  ResultSet rs({Column::Int("server_id"), Column::Int("local_principal_id"), Column::NVarChar("login"),
                Column::Bit("uses_self_credential"), Column::NVarChar("remote_name")});
  Json& servers = c.state.Section("linked_servers", Json::array());
  Json& logins = c.state.Section("logins", Json::array());
  int64_t principal = 0;
  std::string login_name;
  if (by_login) {
    principal = -1;
    for (size_t i = 0; i < logins.size(); ++i) {
      if (!catalog::Same(catalog::Text(logins[i], "name"), login)) continue;
      principal = catalog::LoginID(logins, i);
      login_name = catalog::Text(logins[i], "name");
    }
  }
  for (size_t i = 0; i < servers.size() && principal >= 0; ++i) {
    Json& s = servers[i];
    if (!catalog::Same(catalog::Text(s, "name"), c.Arg("@p1").AsText())) continue;
    if (!s.contains("logins")) s["logins"] = Json::array({Json{{"local_login", ""}, {"uses_self", true}}});
    for (const auto& m : s["logins"]) {
      std::string local = catalog::Text(m, "local_login");
      if (by_login ? !catalog::Same(local, login) : !local.empty()) continue;
      rs.Add({Value::Int(serverID(servers, i)), Value::Int(principal), Value::Text(login_name),
              Value::Bool(m.value("uses_self", false)), Value::Text(catalog::Text(m, "remote_name"))});
    }
  }
  c.reply.Rows(std::move(rs));
}

void Register(Registry& r) {
  r.Statement("linkedservers.get", kLinkedServer, linkedServer);
  r.Statement("linkedservers.login", kLinkedLoginByLogin, [](Call& c) { linkedLogin(c, true); });
  r.Statement("linkedservers.default_login", kLinkedLoginDefault, [](Call& c) { linkedLogin(c, false); });
}

SIM_RECOGNISERS(Register);

}  // namespace
}  // namespace tessaro::sim
