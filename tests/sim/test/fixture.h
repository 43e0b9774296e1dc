#pragma once
// Starting a simulator with the shipped default state for a test.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>

#include "base/utf8.h"
#include "sim/journal.h"
#include "sim/server.h"

namespace tessaro::sim {

/// Values print as their JSON form in test failures.
inline void PrintTo(const Value& v, std::ostream* os) { *os << v.ToJSON().dump(); }

}  // namespace tessaro::sim

namespace tessaro::sim::test {

/// The path of a file under the source tree.
inline std::string SourcePath(const std::string& rel) {
  const char* root = std::getenv("TESSARO_SOURCE_DIR");
  return std::string(root ? root : ".") + "/" + rel;
}

/// The shipped default state.
inline State DefaultState() {
  auto s = State::Load(SourcePath("tests/sim/states/default.json"));
  EXPECT_TRUE(s.has_value()) << (s ? "" : s.error().Message());
  return s ? std::move(*s) : State();
}

/// The server-properties query a server handle sends when it opens.
constexpr const char* kProperties =
    "SELECT @@SERVERNAME AS [InstanceName], "
    "CAST(COALESCE(SERVERPROPERTY('MachineName'), '') AS NVARCHAR(128)) AS [ComputerName], "
    "CAST(COALESCE(SERVERPROPERTY('InstanceName'), '') AS NVARCHAR(128)) AS [InstanceOnly], "
    "ORIGINAL_LOGIN() AS OriginalLogin, COALESCE(DEFAULT_DOMAIN(), '__NULLDOMAIN__') AS DefaultDomain, "
    "CAST(CASE WHEN COALESCE(IS_SRVROLEMEMBER('sysadmin'), 0) = 1 THEN 1 ELSE 0 END AS BIT) AS SysAdmin, "
    "COALESCE(CAST(SERVERPROPERTY('EditionID') AS BIGINT), 0) AS EditionID, COALESCE(DB_NAME(), '') AS DBName, "
    "CAST(CASE WHEN COALESCE(IS_ROLEMEMBER('db_owner'), 0) = 1 THEN 1 ELSE 0 END AS BIT) AS DBOwner, "
    "CAST(COALESCE(SERVERPROPERTY('EngineEdition'), '') AS INT) AS [EngineEdition], "
    "CAST(COALESCE(SERVERPROPERTY('ProductVersion'), '') AS NVARCHAR(128)) AS [ProductVersion], "
    "CAST(COALESCE(SERVERPROPERTY('Collation'), '') AS NVARCHAR(128)) AS [Collation]";

/// A long text, to travel as NVARCHAR(MAX) in pieces.
inline std::string LongText() {
  std::string s;
  for (int i = 0; i < 3000; ++i) s += "ab€";
  return s;
}

/// The global recognisers plus two for the tests: "SELECT @p1 AS echo,
/// DB_NAME() AS db" answers its parameter and the current database, and
/// "SELECT * FROM sim_types" answers one column of each result type, a row
/// of values and a row of NULLs.
inline Registry TestRegistry() {
  Registry r = Registry::Global();
  r.Statement("test.echo", "SELECT @p1 AS echo, DB_NAME() AS db", [](Call& c) {
    ResultSet rs({Column::NVarChar("echo"), Column::NVarChar("db")});
    rs.Add({c.Arg("@p1"), Value::Text(c.session.database)});
    c.reply.Rows(std::move(rs));
  });
  r.Statement("test.types", "SELECT * FROM sim_types", [](Call& c) {
    ResultSet rs({Column::TinyInt("tiny"), Column::SmallInt("small"), Column::Int("int"), Column::BigInt("big"),
                  Column::Bit("bit"), Column::Float("flt"), Column::NVarChar("nv", 20), Column::NVarChar("nvmax", 0),
                  Column::VarChar("vc", 10), Column::VarBinary("vb", 8), Column::VarBinary("vbmax", 0),
                  Column::DateTime("dt"), Column::DateTime2("dt2", 7), Column::Guid("guid"),
                  Column::Decimal("dec", 18, 2), Column::DateTimeOffset("dto", 7)});
    rs.Add({Value::Int(255), Value::Int(-2), Value::Int(123456), Value::Int(-9000000000), Value::Bool(true),
            Value::Float(1.5), Value::Text("héllo"), Value::Text(LongText()), Value::Text("plain"),
            Value::Bytes("\x01\x02\xff"), Value::Bytes(std::string(9000, 'z')),
            Value::DateTime("2024-02-29 13:45:10.123"), Value::DateTime("2024-02-29 13:45:10.1234567"),
            Value::Guid("6F9619FF-8B86-D011-B42D-00C04FC964FF"), Value::Decimal("-12345.67"),
            Value::DateTime("2024-02-29 13:45:10.1234567 +01:00")});
    rs.Add(Row(rs.columns.size(), Value::Null()));
    c.reply.Rows(std::move(rs));
  });
  return r;
}

/// A simulator on 127.0.0.1 and a free port, stopped when the test ends.
inline std::unique_ptr<Server> StartServer(State state, Options options = {}) {
  options.port = 0;
  auto s = Server::Start(std::move(state), options);
  EXPECT_TRUE(s.has_value()) << (s ? "" : s.error().Message());
  return s ? std::move(*s) : nullptr;
}

/// Whether a journal entry changes what the server stores: a statement
/// that begins with a change keyword or a system procedure (the Agent
/// properties reader aside), transactions included.
inline bool IsChangeStatement(const JournalEntry& e) {
  if (e.kind == "login") return false;
  std::string text = base::Upper(base::TrimSpace(e.text));
  if (text.find("SP_GET_SQLAGENT_PROPERTIES") != std::string::npos) return false;
  for (const char* head : {"EXEC", "CREATE ", "ALTER ", "DROP ", "GRANT ", "REVOKE ", "DENY ", "BEGIN ", "COMMIT",
                           "SP_", "DBO.SP_", "MSDB.DBO.SP_"})
    if (text.rfind(head, 0) == 0) return true;
  return false;
}

}  // namespace tessaro::sim::test
