// Server properties: what a client asks right after connecting.

#include "sim/registry.h"

namespace tessaro::sim {
namespace {

// The properties query a server handle runs once when it is opened.
constexpr const char* kPropertiesQuery =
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
    "CAST(COALESCE(SERVERPROPERTY('ProductVersion'), '') AS NVARCHAR(128)) AS [ProductVersion]";

Value textOrNull(const State& s, const char* key) {
  Json v = s.PropertyValue(key);
  return v.is_string() ? Value::Text(v.get<std::string>()) : Value::Null();
}

void properties(Call& c) {
  const State& st = c.state;
  std::string domain = st.Property("default_domain");
  ResultSet rs({Column::NVarChar("InstanceName"), Column::NVarChar("ComputerName"),
                Column::NVarChar("InstanceOnly"), Column::NVarChar("OriginalLogin"),
                Column::NVarChar("DefaultDomain"), Column::Bit("SysAdmin"), Column::BigInt("EditionID"),
                Column::NVarChar("DBName"), Column::Bit("DBOwner"), Column::Int("EngineEdition"),
                Column::NVarChar("ProductVersion")});
  rs.Add({textOrNull(st, "server_name"), Value::Text(st.Property("machine_name")),
          Value::Text(st.Property("instance_name")), Value::Text(c.session.login),
          Value::Text(domain.empty() ? "__NULLDOMAIN__" : domain), Value::Bool(c.state.IsSysadmin(c.session.login)),
          Value::Int(st.PropertyValue("edition_id").is_number() ? st.PropertyValue("edition_id").get<int64_t>() : 0),
          Value::Text(c.session.database), Value::Bool(c.state.IsDBOwner(c.session.login, c.session.database)),
          Value::Int(st.PropertyValue("engine_edition").is_number()
                         ? st.PropertyValue("engine_edition").get<int64_t>()
                         : 0),
          Value::Text(st.Property("product_version"))});
  c.reply.Rows(std::move(rs));
}

// One unnamed NVARCHAR column with one value.
void single(Call& c, Value v) {
  ResultSet rs({Column::NVarChar("")});
  rs.Add({std::move(v)});
  c.reply.Rows(std::move(rs));
}

void RegisterCore(Registry& r) {
  r.Statement("core.properties", kPropertiesQuery, properties);
  r.Statement("core.servername", "SELECT @@SERVERNAME",
              [](Call& c) { single(c, textOrNull(c.state, "server_name")); });
  r.Statement("core.db_name", "SELECT DB_NAME()", [](Call& c) { single(c, Value::Text(c.session.database)); });
  r.Statement("core.version", "SELECT @@VERSION",
              [](Call& c) { single(c, Value::Text("Simulated SQL Server " + c.state.Property("product_version"))); });
  r.Statement("core.spid", "SELECT @@SPID", [](Call& c) {
    ResultSet rs({Column::SmallInt("")});
    rs.Add({Value::Int(c.session.id)});
    c.reply.Rows(std::move(rs));
  });
}

SIM_RECOGNISERS(RegisterCore);

}  // namespace
}  // namespace tessaro::sim
