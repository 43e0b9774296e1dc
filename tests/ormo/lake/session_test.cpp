#include "ormo/lake/session.h"

#include <gtest/gtest.h>

namespace tessaro::ormo::lake {
namespace {

TEST(LeavesSessionAsIs, OnlyPlainQueries) {
  struct Case {
    std::string_view statement;
    bool as_is;
  };
  const Case cases[] = {
      {"SELECT [name] FROM sys.server_principals WHERE [name] = @name", true},
      {"  select 1", true},
      {"WITH r AS (SELECT 1 AS n) SELECT n FROM r", true},
      {"SELECT @@TRANCOUNT", true},
      // The words that matter only as code: in literals, names and comments
      // they change nothing.
      {"SELECT N'SET NOCOUNT ON' AS [use], 'BEGIN''s' AS \"exec\" -- USE master\n FROM t", true},
      {"SELECT 1 /* outer /* BEGIN TRAN */ SET */ AS x", true},
      {"SELECT is_disabled, is_update_ok FROM t", true},
      {"SELECT 1 SET NOCOUNT ON", false},  // no semicolon needed between statements
      {"SELECT 1; BEGIN TRANSACTION", false},
      {"SELECT * INTO #t FROM sys.objects", false},
      {"SELECT 1; USE [msdb]", false},
      {"SELECT 1; EXECUTE AS LOGIN = N'x'", false},
      {"select 1; exec sp_set_session_context N'k', 1", false},
      {"SET XACT_ABORT ON; SELECT 1", false},
      {"SET NOCOUNT ON; USE [db]; SELECT 1", false},
      {"IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION", false},
      {"BEGIN TRANSACTION", false},
      {"CREATE LOGIN [a] WITH PASSWORD = N'x'", false},
      {"EXEC sp_configure N'show advanced options', 1", false},
      {"DECLARE @x int; SELECT @x", false},
      {"UPDATE t SET a = 1", false},
      // What does not read counts as a change.
      {"SELECT 'open", false},
      {"SELECT [open", false},
      {"SELECT 1 /* open", false},
      {"", false},
      {"-- only a comment", false},
  };
  for (const Case& c : cases) EXPECT_EQ(LeavesSessionAsIs(c.statement), c.as_is) << c.statement;
}

}  // namespace
}  // namespace tessaro::ormo::lake
