// The references the check before sending resolves: a user's login, a
// job's or alert's operators, a step's or schedule's job, a linked login's
// linked server, and the principals, schemas and objects that
// memberships, permissions and owners name. Valid configurations pass it and apply; a reference that
// resolves nowhere is refused with the server's words for the failure.

#include "vorn/plan/references.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/format.h"
#include "testutil/tempdir.h"
#include "vorn/testing/job_runner.h"
#include "vorn/plan/plan.h"
#include "vorn/config/resource_file.h"

namespace tessaro::vorn {
namespace {

using testing::JobRunner;
using testing::Passes;
using testing::Texts;

class ReferencesTest : public JobRunner {
 protected:
  // One file text read with the context made as the driver makes it: the
  // files are read before the server's databases, so every database the
  // files declare is pending while they are read.
  struct Read {
    ParseContext ctx;
    DSFile parsed;
  };
  Read ReadAsTheDriver(std::string_view text) {
    Read r{TargetContext(), {}};
    r.ctx.Databases = {};
    r.ctx.DatabasesRead = false;
    Diagnostics diags = GetResourceBlocksContext(&r.ctx, text, "test.hcl", r.parsed);
    EXPECT_FALSE(diags.HasError()) << diags.AsError().Message();
    EXPECT_FALSE(r.ctx.PopulateDatabases(*server_));
    return r;
  }
  Preflight Check(const Read& r) {
    std::vector<const ResourceBlock*> ptrs;
    for (const auto& rb : r.parsed.Resources) ptrs.push_back(&rb);
    return Plan::Make(ptrs, r.ctx, *server_).check;
  }
  Preflight Checked(std::string_view text) { return Check(ReadAsTheDriver(text)); }
  // A script file in the scripts folder of a configuration folder on disk,
  // which the target's files are read from from now on.
  void Script(const std::string& name, const std::string& text) {
    std::filesystem::create_directories(config_ / "scripts");
    std::ofstream(config_ / ("scripts/" + name)) << text;
    SetFS(std::make_shared<base::DiskFS>(config_.path()));
  }
  testutil::TempDir config_;
  static Texts Messages(const Preflight& p) {
    Texts out;
    for (const auto& f : p.faults) out.push_back(f.Message());
    return out;
  }
  // Puts users into database (after the two every database has).
  void AddUsers(const std::string& database, sim::Json users) {
    WithState([&](sim::State& s) {
      for (auto& db : s.doc()["databases"])
        if (db["name"] == database) {
          sim::Json all = sim::Json::array({{{"name", "dbo"}}, {{"name", "guest"}, {"connect", nullptr}}});
          for (auto& u : users) all.push_back(u);
          db["users"] = all;
        }
    });
  }
};

std::string User(const std::string& id, const std::string& database, const std::string& user) {
  return base::Sprintf("resource \"database_user\" \"%s\" {\n  database = \"%s\"\n  user = \"%s\"\n}\n", id, database,
                       user);
}

// Configurations that the check once refused and that apply cleanly: it
// passes them, they apply, and a second test finds nothing.
TEST_F(ReferencesTest, ValidConfigurationsPassTheCheckAndApply) {
  struct Case {
    const char* what;
    std::string text;
    bool accentInsensitive = false;
  };
  const std::vector<Case> cases = {
      {"existing users without a login of their name in a database the configuration declares",
       "resource \"database\" \"Sales\" {}\n" + User("o", "Sales", "orphan") + User("n", "Sales", "nologin") +
           User("m", "Sales", "mapped")},
      {"dbo and guest in a database the run creates",
       "resource \"database\" \"Fresh\" {}\n" + User("d", "Fresh", "dbo") + User("g", "Fresh", "guest")},
      {"a user written without the accent of the login the run creates, on an accent-insensitive server",
       "resource \"login\" \"Ren\u00e9e\" {\n  tessaro_credential = \"c\"\n}\n" + User("r", "Sales", "Renee"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The instance's collation is read with its properties when the handle opens.
    sim::State state = AgentState();
    if (c.accentInsensitive) state.doc()["properties"]["collation"] = "Latin1_General_100_CI_AI";
    Start(std::move(state));
    StoreCredential("c", "Pa55word-1234");
    AddUsers("Sales", sim::Json::array({{{"name", "orphan"}, {"sid", "0x0102030405"}},
                                        {{"name", "nologin"}, {"sid", "0x0A0B0C0D0E"}},
                                        {{"name", "mapped"}, {"login", "app_reader"}}}));
    Preflight p = Checked(c.text);
    EXPECT_EQ(Messages(p), Texts{});
    EXPECT_EQ(p.warnings, Texts{});
    Passes run = RunPasses(c.text);
    EXPECT_FALSE(run.apply.Error()) << run.apply.Error().Message();
    EXPECT_FALSE(run.retest.Dirty()) << run.retest.log;
  }
}

// A user whose login is neither on the server nor in the run is refused
// with the server's words, though its database is declared.
TEST_F(ReferencesTest, AUserWithoutALoginAnywhereIsRefusedAsTheServerWould) {
  Start(AgentState());
  EXPECT_EQ(Messages(Checked("resource \"database\" \"Sales\" {}\n" + User("g", "Sales", "ghost"))),
            Texts{"database_user::g (test.hcl:2): user 'ghost' of database 'Sales' needs a login of its name, which is "
                  "neither on the server nor created by this configuration: apply would fail with 'ghost' is not a "
                  "valid login or you do not have permission."});
}

// A login that a SQL script of the run may create before the user is left
// to the server, with one warning naming the script; a script after the
// user cannot have made it. The script runs: its file is in the scripts
// folder, and its test query gives another count than expected.
TEST_F(ReferencesTest, ALoginAScriptMayCreateIsLeftToTheServerWithAWarning) {
  Start(AgentState());
  Script("mk.sql", "CREATE LOGIN [scripted] WITH PASSWORD = N'Scr1pted-Pw!'\n");
  const std::string script =
      "resource \"sql_script\" \"mk\" {\n  script = \"mk.sql\"\n  test_query = \"SELECT 1\"\n  expected_rows = 0\n}\n";
  Preflight before = Checked(script + User("s", "Sales", "scripted"));
  EXPECT_EQ(Messages(before), Texts{});
  EXPECT_EQ(before.warnings,
            Texts{"database_user::s (test.hcl:6): user 'scripted' of database 'Sales' needs a login of its name, "
                  "which is neither on the server nor created by this configuration; left to sql_script::mk "
                  "(test.hcl:1), which runs before it and may create it"});
  Preflight after = Checked(User("s", "Sales", "scripted") + script);
  EXPECT_EQ(after.faults.size(), 1u) << ::testing::PrintToString(Messages(after));
  EXPECT_EQ(after.warnings, Texts{});
}

// A script runs when it is pushed, or its test query does not give its
// expected rows; one that will not run creates nothing, and the user is
// refused as if it were not there. A test query that fails leaves the
// script to its handler: the user is left to the server with the warning.
TEST_F(ReferencesTest, AScriptThatWillNotRunCreatesNothing) {
  Start(AgentState());
  Script("mk.sql", "SELECT 1\n");
  auto script = [](const std::string& query, int expected) {
    return base::Sprintf("resource \"sql_script\" \"mk\" {\n  script = \"mk.sql\"\n  test_query = \"%s\"\n"
                         "  expected_rows = %d\n}\n",
                         query, expected);
  };
  struct Case {
    const char* what;
    std::string text;
    std::string push;
    bool leftToTheScript;
  } cases[] = {
      {"gives its rows", script("SELECT 1", 1), "", false},
      {"gives its rows, pushed", script("SELECT 1", 1), "MK.sql", true},
      {"gives other rows", script("SELECT 1", 2), "", true},
      {"fails", script("SELECT * FROM dbo.no_such_table", 1), "", true},
  };
  for (const Case& c : cases) {
    Read r = ReadAsTheDriver(c.text + User("s", "Sales", "scripted"));
    for (auto& rb : r.parsed.Resources) rb.ProcessConfig.PushFile = c.push;
    Preflight p = Check(r);
    EXPECT_EQ(p.faults.size(), c.leftToTheScript ? 0u : 1u) << c.what << ::testing::PrintToString(Messages(p));
    EXPECT_EQ(p.warnings.size(), c.leftToTheScript ? 1u : 0u) << c.what;
    if (!c.leftToTheScript && !p.faults.empty()) {
      EXPECT_NE(p.faults[0].Message().find("neither on the server nor created by this configuration: apply would fail"),
                std::string::npos)
          << c.what << p.faults[0].Message();
    }
  }
}

// Each reference of the Agent and of linked logins: on the server (found
// as its collation finds it), created by the run, or refused with the
// server's words.
TEST_F(ReferencesTest, EveryReferenceResolvesOnTheServerOrInTheRun) {
  struct Case {
    const char* what;
    std::string text;
    std::string want;  // the one fault's text after the place; empty: none
    int edition = 3;   // the server's engine edition (4: Express, without an Agent)
  };
  const std::string missingOperator =
      "it names operator 'DBA', which is neither on the server nor created by this configuration: apply would fail "
      "with The specified @operator_name ('DBA') does not exist.";
  const std::string missingJob =
      "it names job 'nightly', which is neither on the server nor created by this configuration: apply would fail "
      "with The specified @job_name ('nightly') does not exist.";
  const std::string operatorDBA = "resource \"agent_operator\" \"DBA\" {\n  email = \"dba@x\"\n}\n";
  const std::string step =
      "resource \"agent_job_step\" \"n-1\" {\n  job = \"nightly\"\n  step_id = 1\n  step = \"one\"\n}\n";
  auto job = [](const std::string& name) { return "resource \"agent_job\" \"" + name + "\" {}\n"; };
  auto dropJob = [](const std::string& name) {
    return "resource \"agent_job\" \"" + name + "\" {\n  ensure = \"absent\"\n}\n";
  };
  const std::string sameJob =
      "job 'Strasse' is the job 'Stra\u00dfe' of agent_job::Stra\u00dfe (test.hcl:1): the server's collation makes "
      "the two names one";
  const std::vector<Case> cases = {
      {"a job's operator nowhere", "resource \"agent_job\" \"j\" {\n  operator = \"DBA\"\n}\n", missingOperator},
      {"a job's operator on the server", "resource \"agent_job\" \"j\" {\n  operator = \"DBA Team\"\n}\n", ""},
      {"a job's operator as the server's collation finds it",
       "resource \"agent_job\" \"j\" {\n  operator = \"dba team\"\n}\n", ""},
      {"a job's operator the run creates", operatorDBA + "resource \"agent_job\" \"j\" {\n  operator = \"DBA\"\n}\n",
       ""},
      {"an alert's operators", "resource \"agent_alert\" \"a\" {\n  severity = 17\n  email_operators = [\"DBA Team\", \"DBA\"]\n}\n",
       missingOperator},
      {"a job block's operator", "job \"j\" {\n  operator = \"DBA\"\n}\n", missingOperator},
      {"a step's job nowhere", step, missingJob},
      {"a step's job the run creates", "resource \"agent_job\" \"nightly\" {}\n" + step, ""},
      {"a step's job a job block defines whole", "job \"nightly\" {}\n" + step,
       "job 'nightly' is defined by job::nightly (test.hcl:1), a job block, which defines its steps and schedules "
       "itself"},
      {"a schedule's job nowhere",
       "resource \"agent_job_schedule\" \"n\" {\n  job = \"nightly\"\n  schedule = \"s\"\n  frequency = \"daily\"\n}\n",
       missingJob},
      {"a linked login's server nowhere", "resource \"linked_login\" \"l\" {\n  server = \"NOPE\"\n  use_self = true\n}\n",
       "it names linked server 'NOPE', which is neither on the server nor created by this configuration: apply would "
       "fail with The server 'NOPE' does not exist. Use sp_helpserver to show available servers."},
      {"a linked login's server the run creates",
       "resource \"linked_server\" \"NOPE\" {\n  provider = \"MSOLEDBSQL\"\n  data_source = \"h\"\n}\n"
       "resource \"linked_login\" \"l\" {\n  server = \"NOPE\"\n  use_self = true\n}\n",
       ""},
      {"a reference of a resource that only alters (nothing when its job is missing)",
       "resource \"agent_job\" \"j\" {\n  ensure = \"alter\"\n  operator = \"DBA\"\n}\n", ""},
      {"a reference of a resource that is dropped",
       "resource \"agent_job\" \"j\" {\n  ensure = \"absent\"\n  operator = \"DBA\"\n}\n", ""},
      // A drop and a create of one object, as the server's collation (where
      // ß is ss) compares names, would undo each other on every run.
      {"a job dropped, then one of a name the collation makes the same created",
       dropJob("Stra\u00dfe") + job("Strasse"), sameJob},
      {"a job created, then one of a name the collation makes the same dropped",
       job("Stra\u00dfe") + dropJob("Strasse"), sameJob},
      {"a job dropped, then another created", dropJob("Stra\u00dfe") + job("Strand"), ""},
      // Without an Agent these handlers do nothing: what they name is never looked for.
      {"a job's operator nowhere, without an Agent", "resource \"agent_job\" \"j\" {\n  operator = \"DBA\"\n}\n", "", 4},
      {"a job's owner nowhere, without an Agent", "resource \"agent_job\" \"j\" {\n  owner = \"nobody\"\n}\n", "", 4},
      {"a job block's operator nowhere, without an Agent", "job \"j\" {\n  operator = \"DBA\"\n}\n", "", 4},
      {"a second step of a job the run creates, without an Agent",
       "resource \"agent_job\" \"nightly\" {}\n"
       "resource \"agent_job_step\" \"n-2\" {\n  job = \"nightly\"\n  step_id = 2\n  step = \"two\"\n}\n",
       "", 4},
      // An alert is managed without an Agent too: what it names must be on
      // the server, as no operator is created without one.
      {"an alert's operator on the server, without an Agent",
       "resource \"agent_alert\" \"a\" {\n  severity = 17\n  email_operators = [\"DBA Team\"]\n}\n", "", 4},
      {"an alert's operator nowhere, without an Agent",
       "resource \"agent_alert\" \"a\" {\n  severity = 17\n  email_operators = [\"DBA\"]\n}\n", missingOperator, 4},
      {"an alert's operator the run would create, without an Agent",
       operatorDBA + "resource \"agent_alert\" \"a\" {\n  severity = 17\n  email_operators = [\"DBA\"]\n}\n",
       missingOperator, 4},
  };
  int started = 0;
  for (const auto& c : cases) {
    if (c.edition != started) Start(AgentState(started = c.edition));
    Texts got = Messages(Checked(c.text));
    if (c.want.empty()) {
      EXPECT_EQ(got, Texts{}) << c.what;
      continue;
    }
    ASSERT_EQ(got.size(), 1u) << c.what << ": " << ::testing::PrintToString(got);
    EXPECT_TRUE(got[0].ends_with("): " + c.want)) << c.what << ": " << got[0];
  }
}

// Names every server or database has (the fixed roles, public, dbo,
// guest and their schemas) are never refused and never looked for: the
// users and roles of Sales are read once, whole, for the name of the new
// role r, which no user may hold.
TEST_F(ReferencesTest, NamesEveryServerOrDatabaseHasAreNeverLookedFor) {
  Start(AgentState());
  const std::string text =
      "resource \"server_role_member\" \"m\" {\n  login = \"app_reader\"\n  role = \"SysAdmin\"\n}\n"
      "resource \"server_permission\" \"p\" {\n  login = \"public\"\n  permission = \"VIEW ANY DATABASE\"\n}\n"
      "resource \"database_role_member\" \"rm\" {\n  database = \"Sales\"\n  role = \"db_datareader\"\n"
      "  user = \"guest\"\n}\n"
      "resource \"database_permission\" \"dp\" {\n  database = \"Sales\"\n  user = \"public\"\n"
      "  permission = \"SHOWPLAN\"\n}\n"
      "resource \"schema_permission\" \"sp\" {\n  database = \"Sales\"\n  schema = \"db_owner\"\n"
      "  user = \"db_datawriter\"\n  permission = \"SELECT\"\n}\n"
      "resource \"database_role\" \"r\" {\n  database = \"Sales\"\n  role = \"r\"\n  owner = \"DBO\"\n}\n";
  Read read = ReadAsTheDriver(text);
  size_t before = sim_->journal().Entries().size();
  EXPECT_EQ(Messages(Check(read)), Texts{});
  auto all = sim_->journal().Entries();
  std::map<std::string, size_t> reads;
  for (size_t i = before; i < all.size(); ++i) ++reads[all[i].recogniser];
  for (const char* unread : {"logins.server_roles", "schemas.all"}) EXPECT_EQ(reads[unread], 0u) << unread;
  for (const char* once : {"dbprincipals.users", "dbprincipals.roles"}) EXPECT_EQ(reads[once], 1u) << once;
}

// On a case-sensitive server a fixed role's name in other letters is no
// fixed role, nor dbo another user's: a resource naming it is refused as
// the server refuses a role or user it does not have. In their own letters
// they pass.
TEST_F(ReferencesTest, FixedNamesInOtherLettersAreNoneOnACaseSensitiveServer) {
  sim::State state = AgentState();
  state.doc()["properties"]["collation"] = "Latin1_General_CS_AS";
  Start(std::move(state));
  auto serverMember = [](const std::string& role) {
    return "resource \"server_role_member\" \"m\" {\n  login = \"app_reader\"\n  role = \"" + role + "\"\n}\n";
  };
  auto databaseMember = [](const std::string& role, const std::string& user) {
    return "resource \"database_role_member\" \"rm\" {\n  database = \"Sales\"\n  role = \"" + role +
           "\"\n  user = \"" + user + "\"\n}\n";
  };
  auto owned = [](const std::string& owner) {
    return "resource \"database_role\" \"r\" {\n  database = \"Sales\"\n  role = \"r\"\n  owner = \"" + owner +
           "\"\n}\n";
  };
  const std::string missing = ", which is neither on the server nor created by this configuration: apply would fail with ";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {serverMember("SYSADMIN"), "it names server role 'SYSADMIN'" + missing +
                                     "Cannot alter the server role 'SYSADMIN', because it does not exist or you do not "
                                     "have permission."},
      {databaseMember("DB_Owner", "guest"), "it names database role 'DB_Owner'" + missing +
                                                "The role 'DB_Owner' does not exist in the current database."},
      {databaseMember("db_datareader", "GUEST"), "it names database principal 'GUEST'" + missing +
                                                    "User or role 'GUEST' does not exist in this database."},
      {owned("DBO"), "it names database principal 'DBO'" + missing +
                         "Cannot find the user 'DBO', because it does not exist or you do not have permission."},
      {serverMember("sysadmin") + databaseMember("db_owner", "guest") + owned("dbo"), ""},
  };
  for (const auto& [text, want] : cases) {
    Texts got = Messages(Checked(text));
    if (want.empty()) {
      EXPECT_EQ(got, Texts{}) << text;
      continue;
    }
    ASSERT_EQ(got.size(), 1u) << text << ": " << ::testing::PrintToString(got);
    EXPECT_TRUE(got[0].ends_with("): " + want)) << got[0];
  }
}

// Two relations (a membership, a permission) whose keys the server's
// collation makes one are one relation named twice, refused as such; on a
// server that tells the names apart they are two, and pass.
TEST_F(ReferencesTest, RelationsWhoseKeysTheCollationMakesOneAreRefused) {
  auto member = [](const std::string& id, const std::string& user) {
    return "resource \"database_role_member\" \"" + id +
           "\" {\n  database = \"Sales\"\n  role = \"db_datareader\"\n  user = \"" + user + "\"\n}\n";
  };
  auto permission = [](const std::string& id, const std::string& user, const std::string& perm) {
    return "resource \"database_permission\" \"" + id + "\" {\n  database = \"Sales\"\n  user = \"" + user +
           "\"\n  permission = \"" + perm + "\"\n}\n";
  };
  auto serverPermission = [](const std::string& id, const std::string& login) {
    return "resource \"server_permission\" \"" + id + "\" {\n  login = \"" + login +
           "\"\n  permission = \"VIEW SERVER STATE\"\n}\n";
  };
  struct Case {
    std::string collation, text, want;  // want: the one fault's text after the place; empty: none
  };
  const std::vector<Case> cases = {
      {"", member("a", "rep") + member("b", "REP"),
       "key '/database/Sales/role/db_datareader/user/REP' is the key '/database/Sales/role/db_datareader/user/rep' of "
       "database_role_member::a (test.hcl:1): the server's collation makes the two one object, named twice"},
      {"", permission("a", "rep", "SHOWPLAN") + permission("b", "Rep", "SHOWPLAN"),
       "key '/database/Sales/permission/grant/SHOWPLAN/Rep' is the key '/database/Sales/permission/grant/SHOWPLAN/rep' "
       "of database_permission::a (test.hcl:1): the server's collation makes the two one object, named twice"},
      {"", serverPermission("a", "app_reader") + serverPermission("b", "APP_READER"),
       "key '/server_permission/VIEW SERVER STATE/grantee/APP_READER' is the key '/server_permission/VIEW SERVER "
       "STATE/grantee/app_reader' of server_permission::a (test.hcl:1): the server's collation makes the two one "
       "object, named twice"},
      {"", member("a", "rep") + member("b", "guest") + permission("c", "rep", "SHOWPLAN"), ""},
      {"Latin1_General_CS_AS", member("a", "rep") + member("b", "REP") + permission("c", "rep", "SHOWPLAN") +
                                   permission("d", "REP", "SHOWPLAN"),
       ""},
  };
  for (const auto& c : cases) {
    sim::State state = AgentState();
    if (!c.collation.empty()) state.doc()["properties"]["collation"] = c.collation;
    Start(std::move(state));
    AddUsers("Sales", sim::Json::array({{{"name", "rep"}, {"sid", "0x0102030405"}},
                                        {{"name", "REP"}, {"sid", "0x0A0B0C0D0E"}}}));
    Texts got = Messages(Checked(c.text));
    if (c.want.empty()) {
      EXPECT_EQ(got, Texts{}) << c.text;
      continue;
    }
    ASSERT_EQ(got.size(), 1u) << c.text << ": " << ::testing::PrintToString(got);
    EXPECT_TRUE(got[0].ends_with("): " + c.want)) << got[0];
  }
}

// An object is looked for only in a schema that is there; a missing
// schema is the one refusal, in the words GRANT ... ON [s].[o] has for it.
TEST_F(ReferencesTest, AnObjectOfASchemaNowhereIsRefusedOnce) {
  Start(AgentState());
  Texts got = Messages(Checked(
      "resource \"object_permission\" \"op\" {\n  database = \"Sales\"\n  schema = \"nope\"\n  object = \"t\"\n"
      "  user = \"public\"\n  permission = \"SELECT\"\n}\n"));
  EXPECT_EQ(got, Texts{"object_permission::op (test.hcl:1): it names schema 'nope', which is neither on the server nor "
                       "created by this configuration: apply would fail with Cannot find the object 't', because it "
                       "does not exist or you do not have permission."});
}

// Grantees, members, owners, schemas, objects and server roles named by
// many resources: the check reads each catalog once for the target and
// database, and sends no request per resource.
TEST_F(ReferencesTest, ManyReferencesReadEachCatalogOnce) {
  Start(AgentState());
  WithState([&](sim::State& s) {
    s.doc()["server_roles"] = sim::Json::array({{{"name", "ops"}}});
    for (auto& db : s.doc()["databases"])
      if (db["name"] == "Sales") {
        sim::Json users = sim::Json::array({{{"name", "dbo"}}, {{"name", "guest"}, {"connect", nullptr}}});
        for (int u = 0; u < 50; ++u) users.push_back({{"name", base::Sprintf("u%d", u)}, {"sid", base::Sprintf("0x%04X", u + 1)}});
        db["users"] = users;
        db["roles"] = sim::Json::array({{{"name", "readers"}, {"owner", "dbo"}}});
        db["schemas"] = sim::Json::array({{{"name", "dbo"}, {"schema_id", 1}, {"owner", "dbo"}},
                                          {{"name", "rpt"}, {"schema_id", 5}, {"owner", "dbo"}}});
      }
  });
  std::string text;
  for (int i = 0; i < 50; ++i) {
    std::string u = base::Sprintf("u%d", i);
    text += base::Sprintf("resource \"database_role_member\" \"m%d\" {\n  database = \"Sales\"\n  role = \"readers\"\n"
                          "  user = \"%s\"\n}\n", i, u);
    text += base::Sprintf("resource \"schema_permission\" \"s%d\" {\n  database = \"Sales\"\n  schema = \"rpt\"\n"
                          "  user = \"%s\"\n  permission = \"SELECT\"\n}\n", i, u);
    text += base::Sprintf("resource \"object_permission\" \"o%d\" {\n  database = \"Sales\"\n  schema = \"dbo\"\n"
                          "  object = \"usp_run\"\n  user = \"readers\"\n  permission = \"EXECUTE\"\n}\n", i);
    text += base::Sprintf("resource \"database_role\" \"r%d\" {\n  database = \"Sales\"\n  role = \"r%d\"\n"
                          "  owner = \"%s\"\n}\n", i, i, u);
    text += base::Sprintf("resource \"server_role_member\" \"sr%d\" {\n  login = \"app_reader\"\n  role = \"ops\"\n}\n", i);
  }
  Read read = ReadAsTheDriver(text);
  size_t before = sim_->journal().Entries().size();
  EXPECT_EQ(Messages(Check(read)), Texts{});
  std::map<std::string, size_t> reads;
  auto all = sim_->journal().Entries();
  for (size_t i = before; i < all.size(); ++i)
    if (all[i].kind != "login" && !all[i].recogniser.starts_with("session.")) ++reads[all[i].recogniser];
  EXPECT_EQ(reads, (std::map<std::string, size_t>{{"databases.every", 1},
                                                  {"dbprincipals.roles", 1},
                                                  {"dbprincipals.users", 1},
                                                  {"logins.all", 1},
                                                  {"logins.server_roles", 1},
                                                  {"schemas.all", 1},
                                                  {"schemas.all_objects", 1}}));
}

// A configuration of a thousand resources, with many users of declared
// databases that exist without a login: the check passes it, and costs
// no request per resource (the catalogs the handlers read anyway).
TEST_F(ReferencesTest, AThousandResourcesPassWithFewRequests) {
  Start(AgentState());
  std::string text;
  WithState([&](sim::State& s) {
    for (int d = 0; d < 12; ++d) {
      sim::Json users = sim::Json::array({{{"name", "dbo"}}, {{"name", "guest"}, {"connect", nullptr}}});
      for (int u = 0; u < 7; ++u) users.push_back({{"name", base::Sprintf("orphan%d", u)}, {"sid", base::Sprintf("0x%02X%02X", d + 1, u + 1)}});
      s.doc()["databases"].push_back({{"name", base::Sprintf("D%d", d)}, {"state", "ONLINE"}, {"users", users}});
    }
  });
  size_t resources = 0;
  for (int d = 0; d < 12; ++d) {
    text += base::Sprintf("resource \"database\" \"D%d\" {}\n", d);
    ++resources;
    for (int u = 0; u < 7; ++u, ++resources) text += User(base::Sprintf("u%d_%d", d, u), base::Sprintf("D%d", d), base::Sprintf("orphan%d", u));
  }
  for (int i = 0; resources < 1000; ++i) {
    std::string db = base::Sprintf("D%d", i % 12);
    text += i % 2 ? base::Sprintf("resource \"database_role\" \"r%d\" {\n  database = \"%s\"\n  role = \"r%d\"\n}\n", i, db, i)
                  : base::Sprintf("resource \"schema\" \"s%d\" {\n  database = \"%s\"\n  schema = \"s%d\"\n}\n", i, db, i);
    ++resources;
  }
  Read read = ReadAsTheDriver(text);
  size_t before = sim_->journal().Entries().size();
  Preflight p = Check(read);
  EXPECT_EQ(Messages(p), Texts{});
  // The catalogs it read, each once: the logins, the databases, the users
  // of each declared database and the roles of each database a role is
  // made in (which no user may share a name with; the handlers read them
  // next).
  // The rest of the journal opens the pools of those databases.
  std::map<std::string, size_t> reads;
  auto all = sim_->journal().Entries();
  for (size_t i = before; i < all.size(); ++i)
    if (all[i].kind != "login" && !all[i].recogniser.starts_with("session.")) ++reads[all[i].recogniser];
  EXPECT_EQ(reads, (std::map<std::string, size_t>{{"databases.every", 1}, {"dbprincipals.roles", 6}, {"dbprincipals.users", 12}, {"logins.all", 1}}));
}

}  // namespace
}  // namespace tessaro::vorn
