// The database handler against the simulator: creation in the test and the
// apply pass, the owner sa by default, the recovery model in any case (and
// refused when it is not one), the compatibility level of the version,
// read-only and offline databases, names with a bracket, and the handle's
// own idle connections in a database that is dropped or changed.

#include <gtest/gtest.h>

#include "ormo/lake/odbc.h"
#include "vorn/testing/sales_runner.h"

namespace tessaro::vorn {
namespace {

using testing::Pass;
using testing::Passes;
using testing::Texts;

// Fixture on top of SalesRunner whose helpers read the simulator's state directly through
// WithState, so a test can check what apply really changed on the server and not only what the
// passes reported.
class DatabaseTest : public testing::SalesRunner {
 protected:
  // The default state with a login dbadmin and the databases' options.
  static sim::State State(std::string version = "16.0.4135.4") {
    // Builds a new state on every call, so a loop that calls Start(State()) for each case starts
    // every case from the same values.
    sim::State st = sim::test::DefaultState();
    // The product version decides what compatibility_level = -1 resolves to: with this default, -1
    // on Sales sends level 160, and with 15.0.4153.1 it sends 150.
    st.doc()["properties"]["product_version"] = version;
    // A second SQL login, so the tests have an owner other than sa to assign and read back.
    st.doc()["logins"].push_back(sim::Json{{"name", "dbadmin"}, {"type", "sql"}, {"password", "Adm1n!pass"}});
    // Only Sales is pinned to FULL, level 140 and RCSI off; the expected messages of the tests on
    // Sales, such as 'compatibility level is 140', compare against these values.
    for (auto& db : st.doc()["databases"])
      if (db["name"] == "Sales") {
        db["recovery_model"] = "FULL";
        db["compatibility_level"] = 140;
        db["rcsi"] = false;
      }
    return st;
  }

  // A member of the database in the simulator (null when it is missing).
  sim::Json member(const std::string& database, const std::string& key) {
    // Starts as a null Json, which the caller gets back when the database is not found.
    sim::Json out;
    WithState([&](sim::State& s) {
      // value(key, Json()) also gives null for a missing key, so a null result does not tell a
      // missing database from a missing member.
      if (auto* db = s.FindDatabase(database)) out = db->value(key, sim::Json());
    });
    return out;
  }
  // True when the simulator finds the database; used to prove that a drop, a creation or a refusal
  // had its effect on the state itself.
  bool exists(const std::string& database) {
    bool found = false;
    WithState([&](sim::State& s) { found = s.FindDatabase(database) != nullptr; });
    return found;
  }
};

// Creating a database: the test pass reports the absence and prints the SQL it would run but sends
// none of it, apply sends both statements, and the retest then finds nothing to change.
TEST_F(DatabaseTest, CreatesInApplyAndOnlyReportsInTest) {
  Start(State());
  Passes p = RunPasses(R"(resource "database" "x" {})");
  ASSERT_FALSE(p.test.Error()) << p.test.Error().Message();
  EXPECT_TRUE(p.test.Dirty());
  EXPECT_EQ(p.test.Lines("Database: "), Texts{host() + "Database: 'x' is absent; should be PRESENT"});
  // With no owner given, a new database still gets an ownership change to sa right after CREATE.
  EXPECT_EQ(p.test.Lines("SQL: "), (Texts{host() + "SQL: CREATE DATABASE [x];",
                                          host() + "SQL: ALTER AUTHORIZATION ON DATABASE::[x] TO [sa];"}));
  // Statements() empty and nothing sent containing CREATE DATABASE: the test pass shows SQL but
  // executes none of it.
  EXPECT_TRUE(p.test.Statements().empty());
  EXPECT_TRUE(p.test.Sent("CREATE DATABASE").empty());
  ASSERT_FALSE(p.apply.Error()) << p.apply.Error().Message();
  EXPECT_EQ(p.apply.Statements(), (Texts{"CREATE DATABASE [x];", "ALTER AUTHORIZATION ON DATABASE::[x] TO [sa];"}));
  // The owner is read from the simulator's state, so this checks the statement took effect and not
  // only that it was sent.
  EXPECT_EQ(member("x", "owner"), "sa");
  EXPECT_FALSE(p.retest.Dirty());
  EXPECT_FALSE(p.retest.Error());
}

TEST_F(DatabaseTest, NewDatabaseGetsItsOwnerAndThenItsRecoveryModel) {
  Start(State());
  Passes p = RunPasses(R"(resource "database" "x" {
    owner = "dbadmin"
    recovery_model = "simple"
  })");
  ASSERT_FALSE(p.apply.Error()) << p.apply.Error().Message();
  // Order on creation: CREATE, then the owner, then the recovery model.
  EXPECT_EQ(p.apply.Statements(), (Texts{"CREATE DATABASE [x];", "ALTER AUTHORIZATION ON DATABASE::[x] TO [dbadmin];",
                                         "ALTER DATABASE [x] SET RECOVERY SIMPLE;"}));
  // Even for a database just created, apply logs the recovery model it changes: the new database
  // reports FULL, which differs from the wanted SIMPLE.
  EXPECT_EQ(p.apply.Lines("recovery model"),
            Texts{host() + "Database: 'x' recovery model is 'FULL'; should be 'SIMPLE'"});
  EXPECT_EQ(member("x", "recovery_model"), "SIMPLE");
  EXPECT_FALSE(p.retest.Dirty());
}

TEST_F(DatabaseTest, TestPassComparesANewDatabaseWithTheOptionsOfModel) {
  // model is set to SIMPLE, level 150 and RCSI on, values Sales does not have, so the expected
  // messages can only come from model.
  sim::State st = State();
  for (auto& db : st.doc()["databases"])
    if (db["name"] == "model") {
      db["recovery_model"] = "SIMPLE";
      db["compatibility_level"] = 150;
      db["rcsi"] = true;
    }
  Start(std::move(st));
  Passes p = RunPasses(R"(resource "database" "x" {
    owner = "dbadmin"
    recovery_model = "simple"
    rcsi = false
    compatibility_level = 160
  })");
  ASSERT_FALSE(p.apply.Error()) << p.apply.Error().Message();
  // Only differing options are reported: recovery SIMPLE equals model's SIMPLE, so no recovery
  // line and no SET RECOVERY statement appear, while RCSI true against FALSE and level 150 against
  // 160 are reported and sent.
  EXPECT_EQ(p.test.Lines("Database: "),
            (Texts{host() + "Database: 'x' is absent; should be PRESENT",
                   host() + "Database: 'x' read committed snapshot is 'true'; should be 'FALSE'",
                   host() + "Database: x compatibility level is 150; should be 160"}));
  EXPECT_EQ(p.apply.Statements(),
            (Texts{"CREATE DATABASE [x];", "ALTER AUTHORIZATION ON DATABASE::[x] TO [dbadmin];",
                   "ALTER DATABASE [x] SET READ_COMMITTED_SNAPSHOT OFF;", "ALTER DATABASE [x] SET COMPATIBILITY_LEVEL = 160;"}));
  EXPECT_FALSE(p.retest.Dirty());
  // Test mode reads the databases once, and answers both the missing
  // database and model from it. The passes here share one handle, so
  // apply finds the databases read; after creating the database it reads
  // it again, by name.
  EXPECT_EQ(p.test.Answered("databases.every"), 1u);
  EXPECT_EQ(p.test.Answered("databases.get"), 0u);
  // Apply reads no list because the shared handle already holds it, and reads x once by name after
  // creating it to compare its options.
  EXPECT_EQ(p.apply.Answered("databases.every"), 0u);
  EXPECT_EQ(p.apply.Answered("databases.get"), 1u);

  // A new database with no option or owner to compare is not read back.
  p = RunPasses(R"(resource "database" "y" {})");
  ASSERT_FALSE(p.apply.Error()) << p.apply.Error().Message();
  EXPECT_EQ(p.apply.Statements(), (Texts{"CREATE DATABASE [y];", "ALTER AUTHORIZATION ON DATABASE::[y] TO [sa];"}));
  // With only the default owner, apply does not read the new database back: zero databases.get
  // answers.
  EXPECT_EQ(p.apply.Answered("databases.get"), 0u);
  EXPECT_FALSE(p.retest.Dirty());
}

TEST_F(DatabaseTest, PropertiesOfAnExistingDatabase) {
  // Each case sets one attribute on the existing Sales; an empty statements list means the case
  // must also leave the test pass clean.
  struct Case {
    std::string attrs;
    Texts statements;  // in the apply pass
  } cases[] = {
      {R"(recovery_model = "full")", {}},
      {R"(recovery_model = "Bulk_Logged")", {"ALTER DATABASE [Sales] SET RECOVERY BULK_LOGGED;"}},
      {R"(owner = "APP_READER")", {}},
      {R"(owner = "dbadmin")", {"ALTER AUTHORIZATION ON DATABASE::[Sales] TO [dbadmin];"}},
      {R"(compatibility_level = 0)", {}},
      {R"(compatibility_level = 140)", {}},
      {R"(compatibility_level = -1)", {"ALTER DATABASE [Sales] SET COMPATIBILITY_LEVEL = 160;"}},
      {R"(rcsi = false)", {}},
  };
  // Values compare ignoring case: full matches FULL, and Bulk_Logged is sent as BULK_LOGGED; owner
  // APP_READER and compatibility_level 0 send nothing, 140 equals the pinned level, and -1
  // resolves to 160 for the default version.
  for (const auto& c : cases) {
    Start(State());
    Passes p = RunPasses(R"(resource "database" "Sales" {)" + c.attrs + "}");
    ASSERT_FALSE(p.apply.Error()) << c.attrs << ": " << p.apply.Error().Message();
    // Dirty in test exactly when apply sends something, so each case checks the test pass and the
    // apply pass agree.
    EXPECT_EQ(p.test.Dirty(), !c.statements.empty()) << c.attrs;
    EXPECT_EQ(p.apply.Statements(), c.statements) << c.attrs;
    // The retest after apply must be clean, proving the sent statements reached the wanted values.
    EXPECT_FALSE(p.retest.Dirty()) << c.attrs;
  }
}

TEST_F(DatabaseTest, CompatibilityLevelOfTheVersion) {
  // Started at 15.0.4153.1: level -1 resolves to 150, so Sales at the pinned 140 is raised to 150.
  Start(State("15.0.4153.1"));
  Passes p = RunPasses(R"(resource "database" "Sales" { compatibility_level = -1 })");
  ASSERT_FALSE(p.apply.Error()) << p.apply.Error().Message();
  EXPECT_EQ(p.test.Lines("compatibility level"),
            Texts{host() + "Database: Sales compatibility level is 140; should be 150"});
  EXPECT_EQ(p.apply.Statements(), Texts{"ALTER DATABASE [Sales] SET COMPATIBILITY_LEVEL = 150;"});
  EXPECT_FALSE(p.retest.Dirty());

  // A single pass with an explicit level of 95 is refused with the attribute's source position,
  // and nothing containing COMPATIBILITY_LEVEL is sent.
  Pass bad = RunPass(Resources(R"(resource "database" "Sales" { compatibility_level = 95 })"), true);
  EXPECT_EQ(bad.Refusal(), "database::Sales @ test.hcl:1,31-55: invalid level: 95");
  EXPECT_TRUE(bad.Sent("COMPATIBILITY_LEVEL").empty());
}

// Azure SQL Database (5) and a managed instance (8) report 12.0.2000.8: the
// release is the newest known, its levels are taken, the highest level
// never lowers a database, and resources for that release run.
TEST_F(DatabaseTest, CompatibilityLevelOnAzureAndManagedInstance) {
  // Worked through the cases: with -1 the target is 170, so edition 8 at 150 or 160 is raised to
  // 170, and either edition already at 170 sends nothing; an explicit 170 or 160 is sent when
  // above the current level, as 160 over 140 on edition 5.
  struct Case {
    int edition;
    int level;
    std::string want;
    Texts statements;
  } cases[] = {
      {8, 150, "-1", {"ALTER DATABASE [Sales] SET COMPATIBILITY_LEVEL = 170;"}},
      {8, 160, "-1", {"ALTER DATABASE [Sales] SET COMPATIBILITY_LEVEL = 170;"}},
      {8, 170, "-1", {}},
      {8, 160, "170", {"ALTER DATABASE [Sales] SET COMPATIBILITY_LEVEL = 170;"}},
      {8, 150, "160", {"ALTER DATABASE [Sales] SET COMPATIBILITY_LEVEL = 160;"}},
      {5, 170, "-1", {}},
      {5, 140, "160", {"ALTER DATABASE [Sales] SET COMPATIBILITY_LEVEL = 160;"}},
  };
  for (const Case& c : cases) {
    // Every case starts fresh from the reported 12.0.2000.8, with the case's edition and Sales set
    // to the case's level.
    sim::State st = State("12.0.2000.8");
    st.doc()["properties"]["engine_edition"] = c.edition;
    for (auto& db : st.doc()["databases"])
      if (db["name"] == "Sales") db["compatibility_level"] = c.level;
    // The fourth argument is Sales for edition 5 and empty otherwise; the owner test below shows
    // scripts on edition 5 running in Sales.
    Start(std::move(st), "sa", "Simulat0r!", c.edition == 5 ? "Sales" : "");
    // The reported version maps to vNext, which is why each resource names vNext in for_versions.
    ASSERT_EQ(*server_->ProductVersionString(), "vNext");
    Passes p = RunPasses(base::Sprintf(R"(resource "database" "Sales" {
         compatibility_level = %s
         for_versions = ["vNext"]
       })",
                                       c.want));
    ASSERT_FALSE(p.apply.Error()) << c.edition << " " << c.level << ": " << p.apply.Error().Message();
    EXPECT_EQ(p.apply.Statements(), c.statements) << c.edition << " " << c.level;
    // Besides being clean, the retest records no change at all, so the level apply set reads back
    // as wanted.
    EXPECT_TRUE(p.retest.Changes().empty());
    EXPECT_FALSE(p.retest.Dirty());
  }
}

// On Azure SQL Database a database's owner changes from a connection to
// it; there and on a managed instance the recovery model is refused before
// anything is sent.
TEST_F(DatabaseTest, OwnerAndRecoveryModelOnAzureAndManagedInstance) {
  // Each edition gets its own fresh state, and the three resources then run in order against it.
  for (int edition : {5, 8}) {
    sim::State st = State("12.0.2000.8");
    st.doc()["properties"]["engine_edition"] = edition;
    Start(std::move(st), "sa", "Simulat0r!", edition == 5 ? "Sales" : "");
    Passes p = RunPasses(R"(resource "database" "Sales" { owner = "dbadmin" })");
    ASSERT_FALSE(p.apply.Error()) << edition << ": " << p.apply.Error().Message();
    // Exactly one script, and its Database field shows where it ran: Sales on edition 5, master on
    // edition 8.
    ASSERT_EQ(p.apply.results.at(0).Scripts.size(), 1u);
    EXPECT_EQ(p.apply.results.at(0).Scripts[0].Database, edition == 5 ? "Sales" : "master");
    EXPECT_EQ(member("Sales", "owner"), "dbadmin");
    EXPECT_FALSE(p.retest.Dirty());

    // A database created in the same run also ends up owned by dbadmin on both editions.
    p = RunPasses(R"(resource "database" "Fresh" { owner = "dbadmin" })");
    ASSERT_FALSE(p.apply.Error()) << edition << ": " << p.apply.Error().Message();
    EXPECT_EQ(member("Fresh", "owner"), "dbadmin");
    EXPECT_FALSE(p.retest.Dirty());

    // SIMPLE differs from Sales' FULL, so apply refuses with the edition's own wording and records
    // no change.
    p = RunPasses(R"(resource "database" "Sales" { recovery_model = "SIMPLE" })");
    EXPECT_EQ(p.apply.Error().Message(),
              base::Sprintf("database::Sales (test.hcl:1): Database: 'Sales': the recovery model can't change on %s; "
                            "nothing was sent",
                            edition == 5 ? "Azure SQL Database" : "a managed instance"));
    EXPECT_TRUE(p.apply.Changes().empty());
    // FULL in lower case equals the current model, so there is nothing to change and nothing is
    // refused; the test pass stays clean.
    p = RunPasses(R"(resource "database" "Sales" { recovery_model = "full" })");
    EXPECT_FALSE(p.apply.Error());
    EXPECT_FALSE(p.test.Dirty());
  }
}

TEST_F(DatabaseTest, ReadCommittedSnapshotWithTheHandlesOwnConnectionInTheDatabase) {
  Start(State());
  // An idle connection of the handle stays in Sales, as the readers of
  // objects inside a database leave one.
  ASSERT_FALSE(server_->Execute("Sales", "SELECT DB_NAME()"));
  Passes p = RunPasses(R"(resource "database" "Sales" { rcsi = true })");
  EXPECT_EQ(p.test.Lines("read committed"),
            Texts{host() + "Database: 'Sales' read committed snapshot is 'false'; should be 'TRUE'"});
  ASSERT_FALSE(p.apply.Error()) << p.apply.Error().Message();
  EXPECT_EQ(p.apply.Statements(), Texts{"ALTER DATABASE [Sales] SET READ_COMMITTED_SNAPSHOT ON;"});
  // Read back from the simulator as a JSON bool.
  EXPECT_EQ(member("Sales", "rcsi"), true);
  EXPECT_FALSE(p.retest.Dirty());
}

// Other sessions in a database keep snapshot isolation from being switched
// and the database from being dropped: the change fails before it is sent,
// saying so, and tessaro ends no session. Snapshot isolation is never
// switched on in master, tempdb or msdb.
TEST_F(DatabaseTest, OtherSessionsHoldTheDatabase) {
  Start(State());
  struct Case {
    std::string resource, error;
    // Defaults to 2; the cases with 1 check that the count in the message follows the state.
    int sessions = 2;  // the other sessions in Sales
  } cases[] = {
      {R"(resource "database" "Sales" { rcsi = true })",
       "Database: 'Sales': other sessions hold the database (2): READ_COMMITTED_SNAPSHOT waits until they leave, and "
       "tessaro never ends other users' sessions; nothing was sent"},
      {R"(resource "database" "Sales" { ensure = "absent" })",
       "Database: 'Sales': other sessions hold the database (2): DROP DATABASE fails while it is in use, and tessaro "
       "never ends other users' sessions; nothing was sent"},
      {R"(resource "database" "Sales" { rcsi = true })",
       "Database: 'Sales': other sessions hold the database (1): READ_COMMITTED_SNAPSHOT waits until they leave, and "
       "tessaro never ends other users' sessions; nothing was sent",
       1},
      {R"(resource "database" "Sales" { ensure = "absent" })",
       "Database: 'Sales': other sessions hold the database (1): DROP DATABASE fails while it is in use, and tessaro "
       "never ends other users' sessions; nothing was sent",
       1},
      {R"(resource "database" "msdb" { rcsi = true })",
       "database::msdb @ test.hcl:1,30-41: READ_COMMITTED_SNAPSHOT can't be switched on in master, tempdb or msdb"},
  };
  // The session count is written into Sales before each case, so all five cases share one started
  // simulator.
  for (const auto& c : cases) {
    WithState([&](sim::State& st) {
      for (auto& db : st.doc()["databases"])
        if (db["name"] == "Sales") db["other_sessions"] = c.sessions;
    });
    Passes p = RunPasses(c.resource);
    // Said() must equal the whole text; the msdb case is refused with the attribute's position
    // whatever the session count.
    EXPECT_EQ(p.apply.Said(), c.error);
    EXPECT_TRUE(p.apply.Changes().empty()) << c.resource;
  }
  // After every case Sales still has RCSI off: none of the refusals sent the switch.
  EXPECT_EQ(member("Sales", "rcsi"), false);
}

// A session that comes into the database after the check keeps snapshot
// isolation waiting: the statement is cancelled at the session wait
// time-out and fails saying why, with its outcome unknown.
TEST_F(DatabaseTest, SnapshotIsolationThatWaitsIsCancelledAtTheTimeOut) {
  Start(State());
  // A fault that makes the simulator hang on the statement setting RCSI, so only the session wait
  // time-out ends it.
  sim::Fault f;
  f.recogniser = "databases.set_rcsi";
  f.action = sim::Fault::Action::Hang;
  sim_->faults().Add(f);
  // The global time-out is shortened to one second for this pass and restored right after it, so
  // later tests run with the saved value.
  auto saved = ormo::SessionWaitTimeout;
  ormo::SessionWaitTimeout = std::chrono::seconds(1);
  Pass p = RunPass(Resources(R"(resource "database" "Sales" { rcsi = true })"), true);
  ormo::SessionWaitTimeout = saved;
  // The text ends with 's.execute: ' followed by the driver's own error, hence starts_with rather
  // than equality.
  EXPECT_TRUE(p.Error().Message().starts_with(
      "Database: 'Sales': READ_COMMITTED_SNAPSHOT got no answer within 1 seconds: it waits while other sessions hold "
      "the database, and tessaro never ends other users' sessions; its outcome is unknown: s.execute: "))
      << p.Error().Message();
  // The error also wraps ErrOutcomeUnknown, so callers can recognise it with base::Is rather than
  // by its text.
  EXPECT_TRUE(base::Is(p.Error(), ormo::lake::ErrOutcomeUnknown));
  // A statement whose outcome is unknown is not recorded among the statements that ran.
  EXPECT_TRUE(p.Statements().empty());
  std::string outcome;
  // The journal shows the simulator saw the hung statement cancelled; the last entry for that
  // recogniser is the one kept.
  for (const auto& e : p.journal)
    if (e.recogniser == "databases.set_rcsi") outcome = e.outcome;
  EXPECT_EQ(outcome, "cancelled");
}

TEST_F(DatabaseTest, DropsWithTheHandlesOwnConnectionInTheDatabase) {
  Start(State());
  ASSERT_FALSE(server_->Execute("Sales", "SELECT DB_NAME()"));
  // The resource says sales while the database is Sales: the message keeps the given name, while
  // the DROP names the database as found.
  Passes p = RunPasses(R"(resource "database" "sales" { ensure = "absent" })");
  EXPECT_EQ(p.test.Lines("Database: "), Texts{host() + "Database: 'sales' is present; should be ABSENT"});
  ASSERT_FALSE(p.apply.Error()) << p.apply.Error().Message();
  EXPECT_EQ(p.apply.Statements(), Texts{"DROP DATABASE [Sales];"});
  EXPECT_FALSE(exists("Sales"));
  EXPECT_FALSE(p.retest.Dirty());
}

TEST_F(DatabaseTest, ReadOnlyAndOfflineDatabasesAreLeftAlone) {
  Start(State());
  // Archive and Legacy are tried with both ensure values and with an owner and a recovery model
  // that would otherwise be changes.
  for (std::string db : {"Archive", "Legacy"}) {
    for (std::string ensure : {"absent", "present"}) {
      Pass pass = RunPass(Resources(R"(resource "database" ")" + db + R"(" {
        ensure = ")" + ensure + R"("
        owner = "dbadmin"
        recovery_model = "SIMPLE"
      })"), true);
      // One result, no error, not dirty, no reported line and no SQL, and the database still
      // exists.
      ASSERT_EQ(pass.results.size(), 1u);
      EXPECT_FALSE(pass.Error()) << pass.Error().Message();
      EXPECT_FALSE(pass.Dirty()) << db << " " << ensure;
      EXPECT_TRUE(pass.Lines("Database: ").empty());
      EXPECT_TRUE(pass.Lines("SQL: ").empty());
      EXPECT_TRUE(exists(db));
    }
  }
}

TEST_F(DatabaseTest, BracketInTheNameIsDoubled) {
  Start(State());
  // The ] in the name is written as ]] inside the brackets of all three statements, while the
  // simulator keeps the name a]b.
  Passes p = RunPasses(R"(resource "database" "a]b" { recovery_model = "SIMPLE" })");
  ASSERT_FALSE(p.apply.Error()) << p.apply.Error().Message();
  EXPECT_EQ(p.apply.Statements(), (Texts{"CREATE DATABASE [a]]b];", "ALTER AUTHORIZATION ON DATABASE::[a]]b] TO [sa];",
                                         "ALTER DATABASE [a]]b] SET RECOVERY SIMPLE;"}));
  EXPECT_TRUE(exists("a]b"));
  EXPECT_FALSE(p.retest.Dirty());
}

TEST_F(DatabaseTest, NameBesideDatabaseNamesTheDatabase) {
  Start(State());
  // When both database and name are set, name wins: the URN is /database/d2, and only d2 is
  // created.
  auto rbs = Resources(R"(resource "database" "x" {
    database = "d1"
    name = "d2"
  })");
  ASSERT_EQ(rbs.size(), 1u);
  EXPECT_EQ(rbs[0].URN, "/database/d2");
  Pass pass = RunPass(rbs, true);
  ASSERT_FALSE(pass.Error()) << pass.Error().Message();
  EXPECT_TRUE(exists("d2"));
  EXPECT_FALSE(exists("d1"));
}

TEST_F(DatabaseTest, RecoveryModelOtherThanTheThreeFailsBeforeAnyStatement) {
  Start(State());
  // bulk is not BULK_LOGGED, the second value carries a statement after a semicolon, and FULL with
  // a trailing space shows the value is not trimmed; each is tried on Sales and on a new database.
  for (std::string model : {"bulk", "SIMPLE; DROP DATABASE Sales", "FULL "}) {
    for (std::string db : {"Sales", "fresh"}) {
      Pass pass = RunPass(Resources(R"(resource "database" ")" + db + R"(" { recovery_model = ")" + model + R"(" })"),
                          true);
      // The refusal quotes the value exactly as given, and nothing is reported, sent or created.
      EXPECT_EQ(pass.Refusal(),
                "database '" + db + "' recovery_model must be SIMPLE, FULL or BULK_LOGGED, got '" + model + "'")
          << model;
      EXPECT_FALSE(pass.Dirty());
      EXPECT_TRUE(pass.Lines("SQL: ").empty());
      EXPECT_TRUE(pass.Sent("ALTER DATABASE").empty());
      EXPECT_TRUE(pass.Sent("CREATE DATABASE").empty());
    }
  }
  // Neither the new database was created nor Sales' FULL recovery model changed.
  EXPECT_FALSE(exists("fresh"));
  EXPECT_EQ(member("Sales", "recovery_model"), "FULL");
}

TEST_F(DatabaseTest, BlankOwnerFails) {
  Start(State());
  // An empty owner is refused by name instead of being sent as an ownership change.
  Pass pass = RunPass(Resources(R"(resource "database" "Sales" { owner = "" })"), false);
  EXPECT_EQ(pass.Refusal(), "database 'Sales' owner can't be blank");
}

// An owner or recovery model that is not a text, or whose expression
// fails, is reported as that fault before any statement, not as a blank.
TEST_F(DatabaseTest, OwnerOrModelThatIsNoTextFailsWithItsOwnFault) {
  Start(State());
  struct Case {
    std::string attribute;
    std::string want;
  };
  // A tuple and a number fail with the type error, nope with an unknown variable; each message
  // must keep its own cause.
  const std::vector<Case> cases = {
      {"owner = [\"sa\"]", "a string is required, got tuple"},
      {"recovery_model = 5", "a string is required, got number"},
      {"owner = nope", "Unknown variable"},
      {"recovery_model = nope", "Unknown variable"},
  };
  for (const auto& c : cases) {
    Pass pass = RunPass(Resources("resource \"database\" \"fresh\" {\n  " + c.attribute + "\n}\n"), true);
    EXPECT_NE(pass.Error().Message().find(c.want), std::string::npos) << c.attribute << ": " << pass.Error().Message();
    // Guards that a value which is not text is never turned into an empty string and then reported
    // as blank.
    EXPECT_EQ(pass.Error().Message().find("can't be blank"), std::string::npos) << pass.Error().Message();
    // No change is recorded and, checked after the loop, fresh is never created.
    EXPECT_EQ(pass.Changes(), Texts{}) << c.attribute;
  }
  EXPECT_FALSE(exists("fresh"));
}

TEST_F(DatabaseTest, FailedStatementIsWrappedWithItsStepLabel) {
  struct Case {
    std::string resource;
    std::string recogniser;
    std::string label;
    size_t recorded;  // statements that ran before the failure
  } cases[] = {
      {R"(resource "database" "Sales" { ensure = "absent" })", "databases.drop", "drop-s.execute", 0},
      {R"(resource "database" "x" {})", "databases.alter_owner", "create-s.execute", 1},
      {R"(resource "database" "Sales" {
         owner = "dbadmin"
         recovery_model = "SIMPLE"
       })",
       "databases.set_recovery", "s.execute", 1},
      {R"(resource "query_store" "Sales" { size_mb = 500 })", "querystore.switch", "srv.execute", 0},
  };
  // Drop fails first with nothing run; creating x fails at the owner change after CREATE ran,
  // still labelled create-; for Sales the recovery change fails after the owner change ran; the
  // query_store switch fails at the server handle with nothing run.
  for (const auto& c : cases) {
    Start(State());
    // FailingApply makes the named recogniser fail in apply; the message must start with the label
    // of the step that sent the statement.
    Pass pass = FailingApply(c.resource, c.recogniser);
    EXPECT_TRUE(pass.Error().Message().starts_with(c.label + ": ")) << c.recogniser << ": " << pass.Error().Message();
    // The pass stays dirty since the server never reached the wanted state.
    EXPECT_TRUE(pass.Dirty());
    EXPECT_EQ(pass.Statements().size(), c.recorded) << c.recogniser;
  }
}

}  // namespace
}  // namespace tessaro::vorn
