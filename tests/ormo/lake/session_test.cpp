/*
 * Tests two judgements made from statement text alone. LeavesSessionAsIs asks whether running the
 * batch leaves the connection's session as it was; ReadsOnly asks whether it changes nothing the
 * server stores. Each case gives a statement with both expected answers, and the loop checks the
 * two together for every case.
 */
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
  // The two answers are independent. SET and USE change the session yet only read, while one known
  // change such as CREATE LOGIN leaves the session but stores something. The cases expect SET
  // NOCOUNT ON before a single SELECT to leave the session as is, while XACT_ABORT or ANSI_NULLS
  // before it do not. A change may be followed by at most one plain query, and a third statement,
  // a temporary object or an option turns the first answer false.
  const Case cases[] = {
      {"SELECT [name] FROM sys.server_principals WHERE [name] = @name", true, true},
      {"  select 1", true, true},
      {"WITH r AS (SELECT 1 AS n) SELECT n FROM r", true, true},
      {";WITH r AS (SELECT 1 AS n) SELECT n FROM r", true, true},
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
      // One change that opens no transaction and sets nothing.
      {"CREATE LOGIN [a] WITH PASSWORD = N'x'", true, false},
      {"DROP LOGIN [SIMDOM\\a];", true, false},
      {"GRANT VIEW SERVER STATE TO [a]", true, false},
      {"ALTER SERVER ROLE [dbcreator] ADD MEMBER [a]", true, false},
      {"ALTER AUTHORIZATION ON DATABASE::[d] TO [sa];", true, false},
      {"ALTER DATABASE [d] SET READ_COMMITTED_SNAPSHOT ON", true, false},
      {"EXEC sp_addrolemember @rolename=N'r', @membername=N'u';", true, false},
      {"SET NOCOUNT ON; SELECT 1", true, true},
      // Such a change and one plain query that reads what it left.
      {"CREATE LOGIN [a] WITH PASSWORD = N'x';\nSELECT [sid] FROM sys.server_principals WHERE [name] = @p1", true,
       false},
      {"CREATE LOGIN [a] FROM WINDOWS; SELECT 1; SELECT 2", false, false},
      {"CREATE LOGIN [a] FROM WINDOWS; SELECT * INTO #t FROM x", false, false},
      {"CREATE LOGIN [a] FROM WINDOWS; SET NOCOUNT ON", false, false},
      {"CREATE LOGIN [a] FROM WINDOWS SET XACT_ABORT ON; SELECT 1", false, false},
      // What may leave something: a second statement, an option, a
      // procedure of another kind, a temporary object, a transaction.
      {"CREATE LOGIN [a] FROM WINDOWS SET XACT_ABORT ON", false, false},
      {"CREATE USER [u] WITH DEFAULT_SCHEMA = [dbo]; USE [x]", false, false},
      {"ALTER DATABASE [d] SET RECOVERY SIMPLE; SET XACT_ABORT ON", false, false},
      {"ALTER DATABASE [d] SET RECOVERY SIMPLE SET XACT_ABORT ON", false, false},
      {"GRANT EXECUTE ON SCHEMA::[dbo] TO [u]", false, false},
      {"CREATE TABLE #t (a int)", false, false},
      {"CREATE ROLE [#r]", false, false},
      {"CREATE PROCEDURE p AS SELECT 1", false, false},
      {"EXEC sp_add_job @job_name=N'j'", true, false},
      {"EXEC sp_update_job @job_name=N'j', @enabled=0", false, false},
      {"EXEC sp_addrolemember @rolename=N'r', @membername=N'u'; SET XACT_ABORT ON", false, false},
      {"SET ANSI_NULLS OFF; SELECT 1", false, true},
      {"SET NOCOUNT ON; SELECT 1; SET XACT_ABORT ON", false, true},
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
  // Text that cannot be read to its end (an open string, bracket or comment), an empty batch or a
  // comment alone fails both checks. So whenever the text is not understood, the cautious answer
  // is taken.
  for (const Case& c : cases) {
    EXPECT_EQ(LeavesSessionAsIs(c.statement), c.as_is) << c.statement;
    EXPECT_EQ(ReadsOnly(c.statement), c.reads_only) << c.statement;
  }
}

}  // namespace
}  // namespace tessaro::ormo::lake
