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

// Each query reads every row, or those of one linked server (and login)
// with the filter added; the login mappings of every server carry its name.
constexpr const char* kLinkedServers =
    "SELECT server_id, [name], product, provider, COALESCE(data_source, '') AS data_source, "
    "COALESCE([catalog], '') AS [catalog], is_linked, is_data_access_enabled, query_timeout, connect_timeout, "
    "is_remote_login_enabled, is_rpc_out_enabled, is_remote_proc_transaction_promotion_enabled, "
    "is_collation_compatible, uses_remote_collation, COALESCE(collation_name, '') AS collation_name, "
    "lazy_schema_validation "
    "FROM sys.servers WHERE server_id <> 0";
constexpr const char* kLinkedServerByName = " AND [name] = @p1";
constexpr const char* kNotTheInstance = " AND [name] <> @@SERVERNAME";

constexpr const char* kServerName = "s.[name] AS server_name, ";
constexpr const char* kLoginMappings =
    "ll.server_id, local_principal_id, p.[name] AS [login], uses_self_credential, "
    "COALESCE(remote_name, '') AS remote_name "
    "FROM sys.linked_logins ll JOIN sys.servers s ON s.server_id = ll.server_id "
    "JOIN sys.server_principals p ON p.principal_id = ll.local_principal_id";
constexpr const char* kLoginMappingByName = " WHERE s.[name] = @p1 AND p.[name] = @p2";

constexpr const char* kDefaultMappings =
    "ll.server_id, local_principal_id, '' AS [login], uses_self_credential, "
    "COALESCE(remote_name, '') AS remote_name "
    "FROM sys.linked_logins ll JOIN sys.servers s ON s.server_id = ll.server_id WHERE ";
constexpr const char* kDefaultMappingByName = "s.[name] = @p1 AND ";
constexpr const char* kDefaultMappingOnly = "ll.local_principal_id = 0";

int64_t serverID(const Json& servers, size_t index) {
  const Json& s = servers.at(index);
  return s.contains("server_id") ? s["server_id"].get<int64_t>() : static_cast<int64_t>(index) + 1;
}

Value flag(const Json& s, const char* key, bool fallback) { return Value::Bool(s.value(key, fallback)); }

// Every linked server, or the one named by @p1; never the instance.
void linkedServer(Call& c, bool by_name) {
  if (catalog::NoSuchViewInAzure(c, "sys.servers")) return;
  ResultSet rs({Column::Int("server_id"), Column::NVarChar("name"), Column::NVarChar("product"),
                Column::NVarChar("provider"), Column::NVarChar("data_source", 4000), Column::NVarChar("catalog"),
                Column::Bit("is_linked"), Column::Bit("is_data_access_enabled"), Column::Int("query_timeout"),
                Column::Int("connect_timeout"), Column::Bit("is_remote_login_enabled"), Column::Bit("is_rpc_out_enabled"),
                Column::Bit("is_remote_proc_transaction_promotion_enabled"), Column::Bit("is_collation_compatible"),
                Column::Bit("uses_remote_collation"), Column::NVarChar("collation_name"),
                Column::Bit("lazy_schema_validation")});
  Json& servers = c.state.Section("linked_servers", Json::array());
  std::string name = by_name ? c.Arg("@p1").AsText() : "";
  for (size_t i = 0; i < servers.size(); ++i) {
    const Json& s = servers[i];
    if (by_name && !catalog::Same(c.state, catalog::Text(s, "name"), name)) continue;
    if (catalog::Same(c.state, catalog::Text(s, "name"), c.state.Property("server_name"))) continue;
    rs.Add({Value::Int(serverID(servers, i)), Value::Text(catalog::Text(s, "name")),
            Value::Text(catalog::Text(s, "product")), Value::Text(catalog::Text(s, "provider", "SQLNCLI")),
            Value::Text(catalog::Text(s, "data_source")), Value::Text(catalog::Text(s, "catalog")),
            flag(s, "is_linked", true), flag(s, "data_access", true),
            Value::Int(s.value("query_timeout", 0)), Value::Int(s.value("connect_timeout", 0)),
            flag(s, "rpc", false), flag(s, "rpc_out", false), flag(s, "msdtc", true),
            flag(s, "collation_compatible", false), flag(s, "use_remote_collation", true),
            Value::Text(catalog::Text(s, "collation_name")), flag(s, "lazy_schema_validation", false)});
  }
  c.reply.Rows(std::move(rs));
}

// The mapping rows of local logins (by_login), or the default mappings:
// of every linked server, each with its name first, or those of @p1 and,
// for a local login, of the login named @p2.
void linkedLogin(Call& c, bool by_login, bool by_name) {
  if (catalog::NoSuchViewInAzure(c, "sys.linked_logins")) return;
  std::vector<Column> cols;
  if (!by_name) cols.push_back(Column::NVarChar("server_name"));
  for (Column col : {Column::Int("server_id"), Column::Int("local_principal_id"), Column::NVarChar("login"),
                     Column::Bit("uses_self_credential"), Column::NVarChar("remote_name")})
    cols.push_back(std::move(col));
  ResultSet rs(std::move(cols));
  Json& servers = c.state.Section("linked_servers", Json::array());
  Json& logins = c.state.Section("logins", Json::array());
  for (size_t i = 0; i < servers.size(); ++i) {
    Json& s = servers[i];
    if (by_name && !catalog::Same(c.state, catalog::Text(s, "name"), c.Arg("@p1").AsText())) continue;
    if (!s.contains("logins")) s["logins"] = Json::array({Json{{"local_login", ""}, {"uses_self", true}}});
    for (const auto& m : s["logins"]) {
      std::string local = catalog::Text(m, "local_login");
      if (by_login == local.empty()) continue;
      if (by_login && by_name && !catalog::Same(c.state, local, c.Arg("@p2").AsText())) continue;
      // A local login's mapping joins its login; one whose login is gone
      // is not read.
      int64_t principal = 0;
      std::string login_name;
      if (by_login) {
        principal = -1;
        for (size_t l = 0; l < logins.size(); ++l) {
          if (!catalog::Same(c.state, catalog::Text(logins[l], "name"), local)) continue;
          principal = catalog::LoginID(logins, l);
          login_name = catalog::Text(logins[l], "name");
        }
        if (principal < 0) continue;
      }
      Row row;
      if (!by_name) row.push_back(Value::Text(catalog::Text(s, "name")));
      for (Value v : {Value::Int(serverID(servers, i)), Value::Int(principal), Value::Text(login_name),
                      Value::Bool(m.value("uses_self", false)), Value::Text(catalog::Text(m, "remote_name"))})
        row.push_back(std::move(v));
      rs.Add(std::move(row));
    }
  }
  c.reply.Rows(std::move(rs));
}

void RegisterLinkedservers(Registry& r) {
  r.Statement("linkedservers.get", std::string(kLinkedServers) + kLinkedServerByName + kNotTheInstance,
              [](Call& c) { linkedServer(c, true); });
  r.Statement("linkedservers.all", std::string(kLinkedServers) + kNotTheInstance,
              [](Call& c) { linkedServer(c, false); });
  r.Statement("linkedservers.login", std::string("SELECT ") + kLoginMappings + kLoginMappingByName,
              [](Call& c) { linkedLogin(c, true, true); });
  r.Statement("linkedservers.all_logins", std::string("SELECT ") + kServerName + kLoginMappings,
              [](Call& c) { linkedLogin(c, true, false); });
  r.Statement("linkedservers.default_login",
              std::string("SELECT ") + kDefaultMappings + kDefaultMappingByName + kDefaultMappingOnly,
              [](Call& c) { linkedLogin(c, false, true); });
  r.Statement("linkedservers.all_default_logins",
              std::string("SELECT ") + kServerName + kDefaultMappings + kDefaultMappingOnly,
              [](Call& c) { linkedLogin(c, false, false); });
}

SIM_RECOGNISERS(RegisterLinkedservers);

}  // namespace
}  // namespace tessaro::sim
