// Server properties: what a client asks right after connecting, and the
// single values clients ask most, answered by the simple SELECT of
// views.cpp under names of their own (journals and faults select them).

#include "sim/model/catalog.h"
#include "sim/model/views.h"
#include "sim/registry.h"

namespace tessaro::sim {
namespace {

// A server always has a collation: an instance whose state names none
// reports the setup's default one.
constexpr std::string_view kDefaultCollation = "SQL_Latin1_General_CP1_CI_AS";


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
    "CAST(COALESCE(SERVERPROPERTY('ProductVersion'), '') AS NVARCHAR(128)) AS [ProductVersion], "
    "CAST(COALESCE(SERVERPROPERTY('Collation'), '') AS NVARCHAR(128)) AS [Collation]";

void properties(Call& c) {
  const State& st = c.state;
  std::string domain = st.Property("default_domain");
  ResultSet rs({Column::NVarChar("InstanceName"), Column::NVarChar("ComputerName"),
                Column::NVarChar("InstanceOnly"), Column::NVarChar("OriginalLogin"),
                Column::NVarChar("DefaultDomain"), Column::Bit("SysAdmin"), Column::BigInt("EditionID"),
                Column::NVarChar("DBName"), Column::Bit("DBOwner"), Column::Int("EngineEdition"),
                Column::NVarChar("ProductVersion"), Column::NVarChar("Collation")});
  rs.Add({catalog::PropertyText(st, "server_name"), Value::Text(st.Property("machine_name")),
          Value::Text(st.Property("instance_name")), Value::Text(c.session.login),
          Value::Text(domain.empty() ? "__NULLDOMAIN__" : domain), Value::Bool(c.state.IsSysadmin(c.session.login)),
          Value::Int(st.PropertyValue("edition_id").is_number() ? st.PropertyValue("edition_id").get<int64_t>() : 0),
          Value::Text(c.session.database), Value::Bool(c.state.IsDBOwner(c.session.login, c.session.database)),
          Value::Int(st.PropertyValue("engine_edition").is_number()
                         ? st.PropertyValue("engine_edition").get<int64_t>()
                         : 0),
          Value::Text(st.Property("product_version")), Value::Text(st.Property("collation").empty() ? std::string(kDefaultCollation) : st.Property("collation"))});
  c.reply.Rows(std::move(rs));
}

void RegisterCore(Registry& r) {
  r.Statement("core.properties", kPropertiesQuery, properties);
  r.Statement("core.servername", "SELECT @@SERVERNAME", views::AnswerConstants);
  r.Statement("core.db_name", "SELECT DB_NAME()", views::AnswerConstants);
  r.Statement("core.version", "SELECT @@VERSION", views::AnswerConstants);
  r.Statement("core.spid", "SELECT @@SPID", views::AnswerConstants);
}

SIM_RECOGNISERS(RegisterCore);

}  // namespace
}  // namespace tessaro::sim
