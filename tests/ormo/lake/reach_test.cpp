/*
 * Checks ReachOf, which takes a statement text and the database it runs in and returns a
 * StatementReach. That result holds a step kind (Begins, Commits, RollsBack or Change) and a reach
 * that is either everything or a list of marks naming catalog, database, part and key. describe
 * flattens a reach into one string so each case compares as text. The cases cover known single
 * changes, forms that must widen to everything, transactions sent whole through TransactionText, a
 * change paired with the query that reads it, and the session marks a change adds.
 */
#include "ormo/lake/reach.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessaro::ormo::lake {
namespace {

// The reach as text: "everything", or its marks as catalog/database/part/key
// (the sessions' marks, which SessionsOfTheDatabaseRunInAndChanged shows,
// left out).
std::string describe(const StatementReach& r, bool sessions = false) {
  if (r.reach.everything) return "everything";
  std::string out;
  for (const Mark& m : r.reach.marks) {
    // Keeps session marks only when sessions is true, and only the others when it is false, so one
    // call never mixes the two.
    if ((m.catalog == catalogs::kSessions) != sessions) continue;
    if (!out.empty()) out += " ";
    // kWhole prints as "*" and kKey as "="; any other part prints as its number. For example, the
    // login case's first mark prints "logins//=/a": catalog logins, empty database, part kKey, key
    // a.
    std::string part = m.part == Mark::kWhole ? "*" : m.part == Mark::kKey ? "=" : std::to_string(m.part);
    out += m.catalog + "/" + m.database + "/" + part + "/" + m.key;
  }
  return out;
}

// A login change's expected marks: the login by key, plus its server permissions and server role
// memberships, none of them tied to a database.
constexpr const char* kLogin = "logins//=/a server_permissions//0/a server_role_members//0/a";
// A user change in Sales: the user by key, plus its role memberships and permissions in that
// database.
constexpr const char* kUserInSales =
    "database_users/Sales/=/u database_role_members/Sales/1/u database_permissions/Sales/3/u "
    "schema_permissions/Sales/3/u object_permissions/Sales/3/u";

TEST(Reach, KnownChangesReachTheirRowsAndTheRestEverything) {
  struct Case {
    std::string statement;
    std::string reach;
  };
  const std::vector<Case> cases = {
      {"CREATE LOGIN [a] WITH PASSWORD=N'x' ;", kLogin},
      {"CREATE LOGIN a FROM WINDOWS", "logins//=/A server_permissions//0/A server_role_members//0/A"},
      {"DROP LOGIN [a];", kLogin},
      {"ALTER LOGIN [a] WITH CHECK_POLICY = ON;", kLogin},
      {"ALTER LOGIN [a] DISABLE", kLogin},
      {"CREATE USER [u] WITH DEFAULT_SCHEMA = [dbo];", kUserInSales},
      {"DROP USER [u]", kUserInSales},
      {"CREATE DATABASE [d];", "databases//=/d */d/*/"},
      {"DROP DATABASE [d]", "databases//=/d */d/*/"},
      {"ALTER DATABASE [d] SET READ_COMMITTED_SNAPSHOT ON", "databases//=/d */d/*/"},
      {"ALTER AUTHORIZATION ON DATABASE::[d] TO [sa];", "databases//=/d */d/*/"},
      {"ALTER SERVER ROLE [dbcreator] ADD MEMBER [a]", "server_role_members//0/a"},
      {"ALTER ROLE [r] DROP MEMBER [u]", "database_role_members/Sales/1/u"},
      {"EXEC sp_addsrvrolemember @loginame=N'a', @rolename=N'dbcreator'", "server_role_members//0/a"},
      {"EXEC sp_droprolemember @rolename=N'r', @membername=N'u';", "database_role_members/Sales/1/u"},
      {"EXEC msdb.dbo.sp_add_job @job_name=N'j', @owner_login_name=N'sa'", "jobs/msdb/=/j"},
      {"EXEC sp_add_jobserver @job_name=N'j', @server_name = N'(local)'", "jobs/msdb/=/j"},
      {"GRANT VIEW SERVER STATE TO [a];", std::string(kLogin) + " " +
                                               "database_users/Sales/=/a database_role_members/Sales/1/a "
                                               "database_permissions/Sales/3/a schema_permissions/Sales/3/a "
                                               "object_permissions/Sales/3/a"},
      {"BEGIN TRANSACTION", ""},
      {"COMMIT TRANSACTION", ""},
      // Whatever renames, reaches others or is not one of these forms.
      {"ALTER LOGIN [a] WITH NAME = [b]", "everything"},
      {"ALTER DATABASE [d] MODIFY NAME = [e]", "everything"},
      {"DROP DATABASE [d], [e]", "everything"},
      {"DROP USER IF EXISTS [u]", "everything"},
      {"REVOKE VIEW SERVER STATE FROM [a] CASCADE", "everything"},
      {"EXEC sp_update_job @job_name=N'j', @new_name=N'k'", "everything"},
      {"EXEC sp_delete_job @job_name=N'j'", "everything"},
      {"EXEC sp_addrolemember N'r', N'u'", "everything"},
      {"CREATE LOGIN [a] FROM WINDOWS; DROP LOGIN [b]", "everything"},
      {"EXEC sp_configure N'x', 1; RECONFIGURE", "everything"},
      {"UPDATE t SET a = 1", "everything"},
      {"CREATE LOGIN [a", "everything"},
      // A second statement needs no semicolon before it.
      {"CREATE LOGIN [a] FROM WINDOWS DROP LOGIN [b]", "everything"},
      {"ALTER LOGIN [a] WITH CHECK_POLICY = ON ALTER LOGIN [b] DISABLE", "everything"},
      {"ALTER DATABASE [d] SET RECOVERY SIMPLE UPDATE t SET a = 1", "everything"},
      {"GRANT VIEW SERVER STATE TO [a] DROP LOGIN [b]", "everything"},
      {"GRANT VIEW SERVER STATE TO [a] WITH GRANT OPTION DROP LOGIN [b]", "everything"},
      {"GRANT VIEW SERVER STATE TO [a] AS [sa] DROP LOGIN [b]", "everything"},
      {"GRANT VIEW SERVER STATE TO [a] WITH GRANT OPTION AS [sa]", std::string(kLogin) + " " +
                                                                      "database_users/Sales/=/a database_role_members/Sales/1/a "
                                                                      "database_permissions/Sales/3/a schema_permissions/Sales/3/a "
                                                                      "object_permissions/Sales/3/a"},
  };
  for (const Case& c : cases) EXPECT_EQ(describe(ReachOf(c.statement, "Sales")), c.reach) << c.statement;
  // Short forms such as BEGIN TRAN and a bare COMMIT are recognised. A batch that commits and then
  // changes something counts as a Change.
  EXPECT_EQ(ReachOf("BEGIN TRAN", "").step, StatementReach::Step::Begins);
  EXPECT_EQ(ReachOf("COMMIT", "").step, StatementReach::Step::Commits);
  EXPECT_EQ(ReachOf("ROLLBACK TRANSACTION;", "").step, StatementReach::Step::RollsBack);
  EXPECT_EQ(ReachOf("COMMIT TRANSACTION; DROP LOGIN [a]", "").step, StatementReach::Step::Change);
}

// A transaction sent in one request reaches what its statements reach
// together; with one whose reach is not known, or in another frame,
// everything.
TEST(Reach, ATransactionSentWholeReachesWhatItsStatementsReach) {
  // Two known job statements give two identical jobs marks, since duplicates are kept. Adding
  // sp_delete_job, whose reach is not known, widens the whole reach to everything.
  std::vector<std::string> job = {"EXEC sp_add_job @job_name=N'j', @owner_login_name=N'sa'",
                                  "EXEC sp_add_jobserver @job_name=N'j', @server_name = N'(local)';"};
  StatementReach r = ReachOf(TransactionText(job), "msdb");
  EXPECT_EQ(r.step, StatementReach::Step::Change);
  EXPECT_EQ(describe(r), "jobs/msdb/=/j jobs/msdb/=/j");
  job.emplace_back("EXEC sp_delete_job @job_name=N'k'");
  EXPECT_EQ(describe(ReachOf(TransactionText(job), "msdb")), "everything");
  // The same job inside a TRY/CATCH frame is everything as well.
  EXPECT_EQ(describe(ReachOf("SET XACT_ABORT ON; BEGIN TRY BEGIN TRANSACTION; EXEC sp_add_job @job_name=N'j'; "
                             "COMMIT TRANSACTION; END TRY BEGIN CATCH SELECT 1; END CATCH;",
                             "msdb")),
            "everything");
}

// A known change followed in its batch by one query that reads what it left
// reaches what the change reaches; any other pair, everything.
TEST(Reach, AChangeAndTheQueryThatReadsItReachWhatTheChangeReaches) {
  // The follow-up query that reads the sid of the login just made.
  const std::string read = "SELECT sp.[sid] FROM sys.server_principals sp WHERE sp.[name] = @p1";
  EXPECT_EQ(describe(ReachOf("CREATE LOGIN [a] WITH PASSWORD=N'x' ;\n" + read, "")), kLogin);
  // These are all everything: a further statement after the read, a writing SELECT INTO, the read
  // placed first, transaction control first, or a change not among the known forms.
  for (const std::string& text : std::vector<std::string>{"CREATE LOGIN [a] FROM WINDOWS; " + read + "; SELECT 1",
                                  std::string("CREATE LOGIN [a] FROM WINDOWS; SELECT 1 INTO t FROM x"), read + "; DROP LOGIN [a]",
                                  "BEGIN TRANSACTION; " + read, "CREATE ROLE [r]; " + read})
    EXPECT_EQ(describe(ReachOf(text, "")), "everything") << text;
}

// A known change reaches the sessions of the database it runs in, and of
// the database it creates, drops or alters.
TEST(Reach, SessionsOfTheDatabaseRunInAndChanged) {
  // Only session marks are shown here. A user made in Sales reaches Sales's sessions, and dropping
  // Archive while in master reaches both databases' sessions. A login change with no database
  // given reaches none.
  EXPECT_EQ(describe(ReachOf("CREATE USER [u] FOR LOGIN [u]", "Sales"), true), "other_sessions//=/Sales");
  EXPECT_EQ(describe(ReachOf("DROP DATABASE [Archive]", "master"), true),
            "other_sessions//=/Archive other_sessions//=/master");
  EXPECT_EQ(describe(ReachOf("CREATE LOGIN [a] FROM WINDOWS", ""), true), "");
}

}  // namespace
}  // namespace tessaro::ormo::lake
