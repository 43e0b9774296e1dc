/*
 * Checks ParseContext, the state a configuration parse carries: its evaluation mode, the server's
 * database list and the list of databases the configuration itself names. The helpers below build
 * a context with given server databases, marking system ones through ormo::IsSystemDatabase, and
 * test the configured list through its folded-name index. The tests pin how AddConfiguredDatabase
 * refuses names, how look-ups fold case however a list was filled, how PotentialUserDatabases
 * merges the two lists and how PopulateDatabases fills from a simulated catalog. ProcessResult's
 * lists and the log line prefixes are checked too, with SQL lines written only from verbose level.
 */
#include "vorn/config/parse_context.h"

#include <gtest/gtest.h>

#include "log/capture.h"
#include "ormo/catalog_sim.h"
#include "ormo/sysdb.h"
#include "vorn/run/process_result.h"

namespace tessaro::vorn {
namespace {

using Strings = std::vector<std::string>;

// Whether the configured databases hold name, as their index finds it.
bool configured(const ParseContext& ctx, const std::string& name) {
  // Asks the index directly with the folded key rather than scanning the list, so the last test
  // can show that the index follows pushes and assignments.
  return ctx.ConfiguredDatabases.containsKey(FoldedName(name));
}

// The system flag comes from the same ormo::IsSystemDatabase check, so PotentialUserDatabases can
// leave those names out.
ParseContext withDatabases(std::initializer_list<const char*> names) {
  ParseContext ctx = NewParseContext();
  for (const char* n : names) ctx.Databases.push_back(database{n, ormo::IsSystemDatabase(n)});
  return ctx;
}

// A default-constructed context evaluates literally; NewParseContext and AddVariable both switch
// it to variable mode, so adding a single variable is enough to turn a literal context into one
// that resolves references.
TEST(ParseContext, NewOneIsEmptyAndEvaluatesWithVariables) {
  ParseContext ctx = NewParseContext();
  EXPECT_EQ(ctx.Context.mode, hcl::EvalContext::Mode::Variables);
  EXPECT_TRUE(ctx.Context.variables.empty());
  EXPECT_TRUE(ctx.Databases.empty());
  EXPECT_EQ(ParseContext{}.Context.mode, hcl::EvalContext::Mode::Literal);
  ParseContext literal;
  literal.AddVariable("x", hcl::Value::Int(1));
  EXPECT_EQ(literal.Context.mode, hcl::EvalContext::Mode::Variables);
}

TEST(ParseContext, ConfiguredDatabasesRefusedInOrder) {
  ParseContext ctx = withDatabases({"master", "Sales"});
  struct Case {
    const char* name;
    bool added;
  } cases[] = {{"", false}, {"MSDB", false}, {"sales", false}, {"ReportServerTempDB", false},
               {"Dev", true},  {"DEV", false}, {"dev", false},   {"Web", true}};
  // Refused in turn: the empty name, system names (MSDB and ReportServerTempDB are refused
  // although the server list holds neither), a database the server already has in any letter case,
  // and a repeat of a configured name in another case. Only Dev and Web are added, in their
  // written case.
  for (const auto& c : cases) EXPECT_EQ(ctx.AddConfiguredDatabase(c.name), c.added) << c.name;
  EXPECT_EQ(ctx.ConfiguredDatabases, (Strings{"Dev", "Web"}));
  // DatabaseExists reads only the server list, so a configured database does not count as an
  // existing one.
  EXPECT_TRUE(ctx.DatabaseExists("SALES"));
  EXPECT_FALSE(ctx.DatabaseExists("Dev"));
  EXPECT_TRUE(configured(ctx, "dev"));
  EXPECT_FALSE(configured(ctx, "Sales"));
}

TEST(ParseContext, PotentialUserDatabases) {
  struct Case {
    std::initializer_list<const char*> server;
    Strings configured, want;
  } cases[] = {
      {{"master", "Sales"}, {"sales", "Dev"}, {"Sales", "Dev"}},
      {{"tempdb", "model"}, {}, {}},
      {{"B", "a", "b"}, {"A", "c"}, {"B", "a", "c"}},
      {{}, {"x"}, {"x"}},
  };
  // Server databases come first in server order with system ones dropped, then configured names
  // not already present by folded comparison. Example: server {B, a, b} and configured {A, c} give
  // B, a, c, because A folds to the server's a, while the server's own B and b both stay.
  for (const auto& c : cases) {
    ParseContext ctx = withDatabases(c.server);
    ctx.ConfiguredDatabases = c.configured;
    EXPECT_EQ(ctx.PotentialUserDatabases(), c.want);
  }
}

// Every list answers by Unicode simple folding, whether it was filled by
// its Add operation, by assignment or by appending, and keeps its order and
// letter case.
TEST(ParseContext, LookUpsFoldCaseHoweverTheListsWereFilled) {
  ParseContext ctx = NewParseContext();
  // The lists are filled three ways here, by assignment, by push_back and by assigning the
  // configured list, to show that the index follows each.
  ctx.Databases = {database{"Ärger", false}};
  ctx.Databases.push_back(database{"ΟΔΟΣ", false});
  ctx.ConfiguredDatabases = Strings{"Straße"};
  struct Case {
    const char* name;
    bool database, configured;
  } cases[] = {
      {"äRGER", true, false}, {"οδος", true, false},    {"οδοσ", true, false},
      {"STRASSE", false, false}, {"STRAßE", false, true}, {"Arger", false, false},
  };
  // Simple folding maps one character to one: final ς and σ both match the stored Σ, but ß is
  // never expanded to ss, so STRASSE misses Straße while STRAßE finds it. Ä and A stay distinct.
  for (const auto& c : cases) {
    EXPECT_EQ(ctx.DatabaseExists(c.name), c.database) << c.name;
    EXPECT_EQ(configured(ctx, c.name), c.configured) << c.name;
  }
  // ärger matches the server's Ärger and STRAßE the configured Straße, so both are refused, and
  // the configured list keeps Straße as first written.
  EXPECT_FALSE(ctx.AddConfiguredDatabase("ärger"));
  EXPECT_FALSE(ctx.AddConfiguredDatabase("STRAßE"));
  EXPECT_TRUE(ctx.AddConfiguredDatabase("Neu"));
  EXPECT_EQ(ctx.ConfiguredDatabases, (Strings{"Straße", "Neu"}));
  // Server names first, then configured ones, each in its own order and letter case.
  EXPECT_EQ(ctx.PotentialUserDatabases(), (Strings{"Ärger", "ΟΔΟΣ", "Straße", "Neu"}));

  // A repeat appended directly stays in the list; the look-up is unchanged.
  ctx.ConfiguredDatabases.push_back("NEU");
  EXPECT_EQ(ctx.ConfiguredDatabases, (Strings{"Straße", "Neu", "NEU"}));
  EXPECT_TRUE(configured(ctx, "neu"));
  // Assigning replaces the index with the list.
  ctx.ConfiguredDatabases = Strings{"Other"};
  // The old entries are gone from the index and not only from the list, so neu is no longer found.
  EXPECT_FALSE(configured(ctx, "neu"));
  EXPECT_TRUE(configured(ctx, "OTHER"));
}

// Fixture on the simulated catalog: srv() serves the simulated server and Fail makes the named
// catalog query fail.
class PopulateDatabases : public ormo::testing::CatalogSim {};

TEST_F(PopulateDatabases, ListsTheServersDatabasesMarkingSystemOnes) {
  ParseContext ctx = NewParseContext();
  ASSERT_FALSE(ctx.PopulateDatabases(srv()));
  // Order is the catalog's, and the flag is set on exactly the four system databases.
  std::vector<database> want = {{"master", true}, {"tempdb", true}, {"model", true}, {"msdb", true},
                                {"Sales", false}, {"Orphaned", false}, {"NoLog", false}};
  EXPECT_EQ(ctx.Databases, want);
  EXPECT_EQ(ctx.PotentialUserDatabases(), (Strings{"Sales", "Orphaned", "NoLog"}));
}

TEST_F(PopulateDatabases, FailureLeavesTheListAlone) {
  ParseContext ctx = withDatabases({"Old"});
  Fail("databases.all");
  // The error carries the failing call's prefix, and the earlier list is left in place rather than
  // emptied.
  base::Error err = ctx.PopulateDatabases(srv());
  ASSERT_TRUE(err);
  EXPECT_TRUE(err.Message().starts_with("srv.alldatabases: ")) << err.Message();
  EXPECT_EQ(ctx.Databases, (std::vector<database>{{"Old", false}}));
}

TEST(ProcessResult, Lists) {
  // AddStatement records a statement as not executed and without error, while AddScript keeps the
  // script's own Executed flag; both append to Scripts in call order.
  ProcessResult r = NewProcessResult();
  EXPECT_FALSE(r.Error);
  EXPECT_FALSE(r.Dirty);
  EXPECT_TRUE(r.Messages.empty());
  r.AddStatement("Sales", "DROP USER [u]");
  ormo::tsql::Script s;
  s.Statement = "SELECT 1";
  s.Executed = true;
  r.AddScript(s);
  r.AddMessage("m");
  ASSERT_EQ(r.Scripts.size(), 2u);
  EXPECT_EQ(r.Scripts[0].Database, "Sales");
  EXPECT_EQ(r.Scripts[0].Statement, "DROP USER [u]");
  EXPECT_FALSE(r.Scripts[0].Executed);
  EXPECT_FALSE(r.Scripts[0].Error);
  EXPECT_TRUE(r.Scripts[1].Executed);
  EXPECT_EQ(r.Messages, Strings{"m"});
}

TEST(LogLines, ServerAndDatabasePrefixes) {
  log::Capture cap;
  log::SetLevel(log::VERBOSE);
  logMessage("SQL1", "login x created");
  logRemoveMessage("SQL1", "dropping x");
  logSQL("SQL1", "SELECT 1");
  logSQLDB("SQL1", "", "SELECT 2");
  logSQLDB("SQL1", "master", "SELECT 3");
  logSQLDB("SQL1", "Master", "SELECT 4");
  // The database prefix is left out when empty or exactly master, but Master is shown, so that
  // comparison is case-sensitive. Every line ends with CR LF.
  EXPECT_EQ(cap.Text(),
            "[SQL1] login x created\r\n[SQL1] dropping x\r\n[SQL1] SQL: SELECT 1\r\n[SQL1] SQL: SELECT 2\r\n"
            "[SQL1] SQL: SELECT 3\r\n[SQL1] [Master] SQL: SELECT 4\r\n");
}

// At INFO level logSQL writes nothing, while logMessage still writes.
TEST(LogLines, SQLOnlyFromVerbose) {
  log::Capture cap;
  log::SetLevel(log::INFO);
  logSQL("S", "SELECT 1");
  logMessage("S", "shown");
  EXPECT_EQ(cap.Text(), "[S] shown\r\n");
}

}  // namespace
}  // namespace tessaro::vorn
