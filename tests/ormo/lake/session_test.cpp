#include "ormo/lake/session.h"

#include <gtest/gtest.h>

namespace tessaro::ormo::lake {
namespace {

TEST(Session, PlainQueriesAndReads) {
  struct Case {
    std::string_view statement;
    bool as_is;
    bool reads_only;  // changes nothing the server stores
  };
  const Case cases[] = {
      {"SELECT [name] FROM sys.server_principals WHERE [name] = @name", true, true},
      {"  select 1", true, true},
      {"WITH r AS (SELECT 1 AS n) SELECT n FROM r", true, true},
      {"SELECT @@TRANCOUNT", true, true},
      // The words that matter only as code: in literals, names and comments
      // they change nothing.
      {"SELECT N'SET NOCOUNT ON' AS [use], 'BEGIN''s' AS \"exec\" -- USE master\n FROM t", true, true},
      {"SELECT 1 /* outer /* BEGIN TRAN */ SET */ AS x", true, true},
      {"SELECT is_disabled, is_update_ok FROM t", true, true},
      {"SELECT 1 SET NOCOUNT ON", false, true},  // no semicolon needed between statements
      {"SELECT 1; BEGIN TRANSACTION", false, false},
      {"SELECT * INTO #t FROM sys.objects", false, false},
      {"SELECT 1; USE [msdb]", false, true},
      {"SELECT 1; EXECUTE AS LOGIN = N'x'", false, false},
      {"select 1; exec sp_set_session_context N'k', 1", false, false},
      {"SET XACT_ABORT ON; SELECT 1", false, true},
      {"SET NOCOUNT ON; USE [db]; SELECT 1", false, true},
      {"IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION", false, false},
      {"BEGIN TRANSACTION", false, false},
      {"CREATE LOGIN [a] WITH PASSWORD = N'x'", false, false},
      {"EXEC sp_configure N'show advanced options', 1", false, false},
      {"DECLARE @x int; SELECT @x", false, true},
      {"UPDATE t SET a = 1", false, false},
      // What does not read counts as a change.
      {"SELECT 'open", false, false},
      {"SELECT [open", false, false},
      {"SELECT 1 /* open", false, false},
      {"SET NOCOUNT ON; SELECT * INTO #t FROM x", false, false},
      {"USE [db]; EXEC sp_help", false, false},
      {"ROLLBACK", false, false},
      {"EXEC dbo.sp_get_sqlagent_properties", false, false},
      {"", false, false},
      {"-- only a comment", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LeavesSessionAsIs(c.statement), c.as_is) << c.statement;
    EXPECT_EQ(ReadsOnly(c.statement), c.reads_only) << c.statement;
  }
}

}  // namespace
}  // namespace tessaro::ormo::lake
