#pragma once
// Statements only the tests of the server handle and its pools send, and
// the simulator's answers to them. Included by one source file of each test
// program, which registers them with SIM_RECOGNISERS(RegisterTestShapes).

#include <string>

#include "sim/registry.h"

namespace tessaro::ormo::testing {

/// A text of n characters mixing one-, two-, three- and four-byte UTF-8
/// characters, so that no piece boundary of a long read falls on a clean cut.
inline std::string LongText(size_t n) {
  const char* pieces[] = {"a", "\xC3\xA9", "\xE6\x97\xA5", "\xF0\x9D\x84\x9E"};  // a é 日 𝄞
  std::string s;
  for (size_t i = 0; i < n; ++i) s += pieces[i % 4];
  return s;
}

inline void RegisterTestShapes(sim::Registry& r) {
  using namespace sim;
  // SELECT [v] FROM test.numbers WHERE [v] <= @top: the rows 1 to @top.
  r.Statement("test.numbers", "SELECT [v] FROM test.numbers WHERE [v] <= @top", [](Call& c) {
    ResultSet rs({Column::Int("v")});
    for (int64_t i = 1; i <= c.Arg("@top").AsInt(); ++i) rs.Add({Value::Int(i)});
    c.reply.Rows(std::move(rs));
  });
  // The argument (or the literal) back, with the session's database.
  r.Statement("test.echo", "SELECT {str:p1} AS [echo], DB_NAME() AS [db]", [](Call& c) {
    ResultSet rs({Column::NVarChar("echo", 0), Column::NVarChar("db")});
    rs.Add({c.Arg("@p1"), Value::Text(c.session.database)});
    c.reply.Rows(std::move(rs));
  });
  r.Statement("test.echo_param", "SELECT @p1 AS [echo], DB_NAME() AS [db]", [](Call& c) {
    ResultSet rs({Column::NVarChar("echo", 0), Column::NVarChar("db")});
    rs.Add({c.Arg("@p1"), Value::Text(c.session.database)});
    c.reply.Rows(std::move(rs));
  });
  // An nvarchar(max) value of @len characters.
  r.Statement("test.long_text", "SELECT [big] FROM test.long_text WHERE [len] = @len", [](Call& c) {
    ResultSet rs({Column::NVarChar("big", 0)});
    rs.Add({Value::Text(LongText(static_cast<size_t>(c.Arg("@len").AsInt())))});
    c.reply.Rows(std::move(rs));
  });
  // One row of every type the catalog uses, then a row of NULLs.
  r.Statement("test.typed", "SELECT * FROM test.typed", [](Call& c) {
    ResultSet rs({Column::TinyInt("tiny"), Column::SmallInt("small"), Column::Int("int"), Column::BigInt("big"),
                  Column::Bit("flag"), Column::Decimal("money", 19, 4), Column::Float("ratio"),
                  Column::NVarChar("name"), Column::VarChar("code", 10), Column::VarBinary("sid", 85),
                  Column::DateTime("created"), Column::Guid("job_id")});
    rs.Add({Value::Int(200), Value::Int(-30000), Value::Int(-2000000000), Value::Int(9000000000000000000),
            Value::Bool(true), Value::Decimal("12.5000"), Value::Float(0.25), Value::Text("Zoë"), Value::Text("AB"),
            Value::Bytes(std::string("\x01\x05\x00\xff", 4)), Value::DateTime("2024-05-01 12:30:00.000"),
            Value::Guid("6F9619FF-8B86-D011-B42D-00C04FC964FF")});
    Row nulls(rs.columns.size(), Value::Null());
    rs.Add(nulls);
    c.reply.Rows(std::move(rs));
  });
}

}  // namespace tessaro::ormo::testing
