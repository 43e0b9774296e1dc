// The simple SELECT a user types by hand: constants, the server's own
// values and the main columns of sys.databases, sys.server_principals,
// sys.database_principals and sys.tables, filtered and ordered; every
// other form stays unrecognised.

#include <gtest/gtest.h>

#include "sim/catalog/answer.h"
#include "sim/model/select.h"
#include "sim/test/fixture.h"

namespace tessaro::sim::test {
namespace {

// The answer in one line: the column names joined by commas, a colon,
// then the rows separated by semicolons (NULL as NULL); "unrecognised"
// when no recogniser takes the statement or it answers so.
std::string Shown(State& state, const std::string& text, const std::string& database) {
  // The registry is asked first, so a statement no recogniser matches is reported without calling
  // Answer.
  if (!Registry::Global().FindStatement(text)) return "unrecognised";
  Reply reply = Answer(state, text, {}, database);
  // An error that starts with the simulator's unrecognised-statement text is folded into the same
  // word. Any other error text is returned verbatim.
  if (const SqlMessage* err = reply.FirstError())
    return err->text.starts_with("sim: unrecognised statement") ? "unrecognised" : err->text;
  ResultSet rs = Rows(reply);
  std::string out;
  // Unnamed columns give empty names, so SELECT 1 shows as ":1", and two unnamed columns start
  // with ",:".
  for (size_t i = 0; i < rs.columns.size(); ++i) out += (i ? "," : "") + rs.columns[i].name;
  out += ":";
  for (size_t r = 0; r < rs.rows.size(); ++r) {
    out += r ? ";" : "";
    // A null cell is shown as NULL, so it differs from empty text.
    for (size_t i = 0; i < rs.rows[r].size(); ++i)
      out += (i ? "," : "") + (rs.rows[r][i].IsNull() ? std::string("NULL") : rs.rows[r][i].AsText());
  }
  return out;
}

TEST(SimpleSelect, AnswersFromTheState) {
  State state = DefaultState();
  // Creates dbo.audit in Sales; the sys.tables cases depend on it, so a failure stops the test.
  ASSERT_FALSE(Answer(state, "CREATE TABLE dbo.audit (id INT)", {}, "Sales").FirstError());
  // Among the cases: LIKE and = on names ignore case ('%E%' matches master, 'AUDIT' finds audit).
  // ORDER BY may use an alias, descending and case-insensitive, or column positions. is_fixed_role
  // accepts '1' as well as 1. Querying sys.tables in master gives only the colon.
  const struct {
    const char* text;
    const char* database;
    const char* want;
  } cases[] = {
      {"SELECT 1", "master", ":1"},
      {"select 1 AS one, 'a' AS [two], N'b' three, -2, NULL, 5000000000;", "master",
       "one,two,three,,,:1,a,b,-2,NULL,5000000000"},
      {"SELECT DB_NAME()", "Sales", ":Sales"},
      {"SELECT @@SERVERNAME, @@VERSION", "master", ",:SIMHOST\\SIM1,Simulated SQL Server 16.0.4135.4"},
      {"SELECT SERVERPROPERTY('ProductVersion'), SERVERPROPERTY('EngineEdition') AS e, SERVERPROPERTY('machinename')",
       "master", ",e,:16.0.4135.4,3,SIMHOST"},
      {"SELECT ORIGINAL_LOGIN() AS who", "master", "who:sa"},
      {"SELECT name FROM sys.databases", "master", "name:master;tempdb;model;msdb;Sales;Archive;Legacy"},
      {"SELECT name, state_desc FROM [sys].[databases] WHERE state_desc <> 'ONLINE'", "master",
       "name,state_desc:Legacy,OFFLINE"},
      {"SELECT name FROM sys.databases WHERE is_read_only = 1 AND name LIKE 'a%'", "master", "name:Archive"},
      {"SELECT name AS db, database_id FROM sys.databases WHERE name LIKE '%E%' ORDER BY db DESC", "master",
       "db,database_id:tempdb,2;Sales,5;model,3;master,1;Legacy,7;Archive,6"},
      {"SELECT name, type_desc FROM sys.server_principals WHERE type <> 'R' ORDER BY 2, 1", "master",
       "name,type_desc:app_reader,SQL_LOGIN;sa,SQL_LOGIN;SIMDOM\\dba,WINDOWS_LOGIN"},
      {"SELECT name FROM sys.server_principals WHERE is_fixed_role = '1' AND name LIKE '[ps]%'", "master",
       "name:public;sysadmin;securityadmin;serveradmin;setupadmin;processadmin"},
      {"SELECT name, type, default_schema_name FROM sys.database_principals WHERE type != 'R'", "Sales",
       "name,type,default_schema_name:dbo,S,dbo;guest,S,guest"},
      {"SELECT name FROM sys.database_principals WHERE is_fixed_role = 1 AND name LIKE 'db[_]data%' ORDER BY name",
       "Sales", "name:db_datareader;db_datawriter"},
      {"SELECT name, type, type_desc FROM sys.tables", "Sales", "name,type,type_desc:audit,U ,USER_TABLE"},
      {"SELECT 1 FROM sys.tables WHERE name = 'AUDIT'", "Sales", ":1"},
      {"SELECT 1 FROM sys.tables WHERE name = 'audit'", "master", ":"},
  };
  for (const auto& c : cases) EXPECT_EQ(Shown(state, c.text, c.database), c.want) << c.text;
}

TEST(SimpleSelect, WhatItDoesNotModelStaysUnrecognised) {
  State state = DefaultState();
  // Each statement uses a form not modelled: a > comparison, text compared to a number, OR, IS
  // NULL, a position past the columns, a table alias, an unknown column, TOP, an aggregate,
  // another table, an unknown property or variable, WHERE without FROM, or a column without FROM.
  for (const char* text : {
           "SELECT name FROM sys.databases WHERE database_id > 4",
           "SELECT name FROM sys.databases WHERE name = 1",
           "SELECT name FROM sys.databases WHERE name = 'a' OR name = 'b'",
           "SELECT name FROM sys.databases WHERE name IS NULL",
           "SELECT name FROM sys.databases ORDER BY 3",
           "SELECT name FROM sys.databases d",
           "SELECT nosuch FROM sys.databases",
           "SELECT TOP 1 name FROM sys.databases",
           "SELECT COUNT(*) FROM sys.databases",
           "SELECT name FROM sys.objects",
           "SELECT SERVERPROPERTY('Edition')",
           "SELECT @@NOSUCH",
           "SELECT 1 WHERE 1 = 1",
           "SELECT name",
       })
    EXPECT_EQ(Shown(state, text, "master"), "unrecognised") << text;
}

TEST(SimpleSelect, LikeMatchesRunsOneCharacterAndSets) {
  const struct {
    const char* text;
    const char* pattern;
    bool want;
  } cases[] = {
      {"Sales", "s%", true},      {"Sales", "%LES", true},    {"Sales", "S_les", true}, {"Sales", "S_l", false},
      {"db_owner", "db[_]%", true}, {"dbxowner", "db[_]%", false}, {"b", "[a-c]", true}, {"b", "[^a-c]", false},
      {"é", "_", true},           {"", "%", true},            {"a", "", false},
  };
  // % matches any run, including none, and _ matches one character, é counting as one. Brackets
  // give a set or range, ^ negates it, and [_] is a literal underscore. An empty pattern matches
  // only empty text.
  for (const auto& c : cases) EXPECT_EQ(select::Like(c.text, c.pattern), c.want) << c.text << " " << c.pattern;
}

}  // namespace
}  // namespace tessaro::sim::test
