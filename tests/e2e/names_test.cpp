// Names as the server keeps them, end to end: databases whose names are
// not ASCII are entered like any other, and names configured as the
// instance's collation takes them equal to what it holds are found, not
// created a second time.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/e2e_fixture.h"

namespace tessaro::e2e {
namespace {

// A database named name with a user, a role, a schema, the user in the
// role and a permission of the user.
std::string DatabaseWithPrincipals(const std::string& name) {
  // Each block after the database names it in depends_on, so the principals come after their
  // database; the role member also waits for the user and the role, and the permission for the
  // user. The URNs hold the name as given, so a name beyond ASCII appears in them unchanged.
  std::string text =
      "resource \"database\" \"%1$s\" {\n  owner = \"sa\"\n}\n"
      "resource \"database_user\" \"%1$s-app\" {\n  database = \"%1$s\"\n  user = \"app_reader\"\n"
      "  depends_on = [\"/database/%1$s\"]\n}\n"
      "resource \"database_role\" \"%1$s-reporting\" {\n  database = \"%1$s\"\n  role = \"reporting\"\n"
      "  depends_on = [\"/database/%1$s\"]\n}\n"
      "resource \"schema\" \"%1$s-staging\" {\n  database = \"%1$s\"\n  schema = \"staging\"\n"
      "  depends_on = [\"/database/%1$s\"]\n}\n"
      "resource \"database_role_member\" \"%1$s-app-reporting\" {\n  database = \"%1$s\"\n  user = \"app_reader\"\n"
      "  role = \"reporting\"\n  depends_on = [\"/database/%1$s/user/app_reader\", "
      "\"/database_role/db/%1$s/role/reporting\"]\n}\n"
      "resource \"database_permission\" \"%1$s-app-showplan\" {\n  database = \"%1$s\"\n  user = \"app_reader\"\n"
      "  permission = \"SHOWPLAN\"\n  depends_on = [\"/database/%1$s/user/app_reader\"]\n}\n";
  // Puts name in place of every %1$s marker, whose length is 4. For "Café", the first header
  // becomes resource "database" "Café" and each URN becomes "/database/Café" or longer.
  for (size_t at; (at = text.find("%1$s")) != std::string::npos;) text.replace(at, 4, name);
  return text;
}

// Two databases named beyond ASCII, each with the six resources above: apply must make them all,
// and a later test must neither report a difference nor send a change.
TEST_F(E2ETest, DatabasesNamedBeyondASCIIApplyThenTestClean) {
  Config("targets.hcl", Target("sim"));
  Config("defaults.hcl", DatabaseWithPrincipals("データ") + DatabaseWithPrincipals("Café"));
  // ASSERT rather than EXPECT, so the state checks below do not run after a failed apply.
  Outcome apply = Run({"apply", "--confirm"});
  ASSERT_EQ(apply.status, 0) << apply.out;
  // The server's text when a database cannot be entered by its name; its absence shows each step
  // inside a database reached it.
  EXPECT_EQ(apply.out.find("Cannot open database"), std::string::npos) << apply.out;
  for (std::string name : {"データ", "Café"}) {
    // WithState hands back the lambda's bool: true only when the database exists and holds the
    // user, the role and the schema configured. A missing database gives false before anything is
    // read from it.
    bool made = server_->WithState([&](sim::State& st) {
      sim::Json* db = st.FindDatabase(name);
      if (!db) return false;
      bool user = false, role = false, schema = false;
      // Each flag stays true once set; an entry without a name compares its default empty string
      // and does not match.
      for (const auto& u : (*db)["users"]) user = user || u.value("name", "") == "app_reader";
      for (const auto& r : (*db)["roles"]) role = role || r.value("name", "") == "reporting";
      for (const auto& s : (*db)["schemas"]) schema = schema || s.value("name", "") == "staging";
      return user && role && schema;
    });
    // The name is printed so a failure says which of the two databases lacks its principals.
    EXPECT_TRUE(made) << name << "\n" << apply.out;
  }
  // The count of change statements after apply; the test below must leave it unchanged, so test
  // sent none.
  size_t changes = ChangeStatementsOf(*server_).size();
  Outcome again = Run({"test"});
  EXPECT_EQ(again.status, 0) << again.out;
  // "should be" is how the output reports a difference, as the expected texts of the cases below
  // show.
  EXPECT_EQ(again.out.find("should be"), std::string::npos) << again.out;
  EXPECT_EQ(ChangeStatementsOf(*server_).size(), changes);
}

// A _CI_AI instance that holds José (in dbcreator, with a permission),
// Straße, Encyclopædia, the job Nächtlich and the operator Ünal; the
// configuration names each as an administrator without those letters
// would type it.
TEST_F(E2ETest, NamesTheCollationTakesAsTheServersCreateNothing) {
  // _CI_AI in the collation's name makes comparison blind to case and accents; the names below are
  // stored with their special letters.
  server_->WithState([](sim::State& st) {
    st.doc()["properties"]["collation"] = "Latin1_General_100_CI_AI";
    auto& logins = st.doc()["logins"];
    // José already holds the server role and the granted permission the two resources below ask
    // for, so once the collation matches the name there is nothing to add.
    logins.push_back({{"name", "José"}, {"type", "sql"}, {"password", "J0se-Pa55"}, {"roles", {"dbcreator"}},
                      {"permissions", {{{"permission", "VIEW SERVER STATE"}, {"state", "G"}}}}});
    logins.push_back({{"name", "Straße"}, {"type", "sql"}, {"password", "Stra55e-Pa55"}});
    logins.push_back({{"name", "Encyclopædia"}, {"type", "sql"}, {"password", "Encyc-Pa55"}});
    // Section gives the agent part of the state by reference, so the job and the operator pushed
    // here stay in the server's state.
    auto& agent = st.Section("agent");
    agent["jobs"].push_back({{"job_id", "5A51AAAA-0000-4000-8000-00000000AAAA"}, {"name", "Nächtlich"},
                             {"enabled", 1}, {"owner", "sa"}, {"servers", {"(local)"}}});
    agent["operators"].push_back({{"id", 90}, {"name", "Ünal"}, {"email_address", "unal@example.com"}, {"enabled", 1}});
  });
  Config("targets.hcl", Target("sim"));
  Config("defaults.hcl",
         "resource \"server_role_member\" \"jose-dbcreator\" {\n  login = \"Jose\"\n  role = \"dbcreator\"\n}\n"
         "resource \"server_permission\" \"jose-vss\" {\n  login = \"Jose\"\n  permission = \"VIEW SERVER STATE\"\n}\n"
         "resource \"agent_job\" \"Nachtlich\" {\n  owner = \"sa\"\n}\n"
         "resource \"agent_operator\" \"Unal\" {\n  email = \"unal@example.com\"\n}\n"
         "resource \"login\" \"Strasse\" {\n}\n"
         "resource \"login\" \"Encyclopaedia\" {\n}\n");
  // The first test must already find every resource present; a difference here means some name was
  // not matched under the collation.
  Outcome test = Run({"test"});
  EXPECT_EQ(test.status, 0) << test.out;
  EXPECT_EQ(test.out.find("should be"), std::string::npos) << test.out;
  Outcome apply = Run({"apply", "--confirm"});
  EXPECT_EQ(apply.status, 0) << apply.out;
  // Apply sends no change statement at all: no second login, job or operator, and no change to the
  // existing ones.
  EXPECT_EQ(ChangeStatementsOf(*server_), std::vector<std::string>{}) << apply.out;
  Outcome again = Run({"test"});
  EXPECT_EQ(again.status, 0) << again.out;
  EXPECT_EQ(again.out.find("should be"), std::string::npos) << again.out;
}

// A value that names an object the server holds, configured in a spelling
// the instance's collation takes as that object's or as another's.
struct CollationCase {
  // Also the name of the test instance, given by the generator below.
  std::string name;
  std::string collation;                   // the instance's
  // An empty function adds nothing; SetUp checks for it before calling.
  std::function<void(sim::State&)> seed;   // what the server holds besides the default state
  std::string config;                      // the resources
  // The first test's output must contain it; when empty the output must hold no "should be" at
  // all.
  std::string shown;                       // what the first test shows; empty: no difference
};

// gtest prints a parameter through this overload, so a failing case shows its name rather than the
// raw bytes of the struct.
void PrintTo(const CollationCase& c, std::ostream* os) { *os << c.name; }

// Blind to case and to accents.
constexpr const char* kAccentsIgnored = "SQL_Latin1_General_CP1_CI_AI";
// Keeps both case and accents apart.
constexpr const char* kCaseKept = "SQL_Latin1_General_CP1_CS_AS";

// The operator Beta, which the accent cases name in another spelling.
void seedOperator(sim::State& st) {
  st.Section("agent")["operators"].push_back(
      {{"id", 91}, {"name", "Beta"}, {"email_address", "beta@example.com"}, {"enabled", 1}});
}

// The job nightly, owned by sa, with the one step load.
void seedJob(sim::State& st) {
  // A job with one step, so an alert's job_name, a step resource and a schedule can all refer to
  // it.
  st.Section("agent")["jobs"].push_back(
      {{"job_id", "5A51BBBB-0000-4000-8000-00000000BBBB"}, {"name", "nightly"}, {"enabled", 1}, {"owner", "sa"},
       {"servers", {"(local)"}},
       {"steps", {{{"step_id", 1}, {"step_name", "load"}, {"subsystem", "TSQL"}, {"command", "SELECT 1"},
                   {"database_name", "master"}, {"flags", 0}, {"on_success_action", 1}, {"on_fail_action", 2},
                   {"retry_attempts", 0}, {"retry_interval", 0}}}}});
}

std::vector<CollationCase> CollationCases() {
  // The first two cases name Beta in another spelling under an accent-blind collation: the test
  // reports only that the alert or job is absent, not that the operator cannot be found.
  return {
      {"AlertEmailsAnOperatorOfOtherAccents", kAccentsIgnored, seedOperator,
       "resource \"agent_alert\" \"a\" {\n  severity = 17\n  email_operators = [\"B\u00cbTA\"]\n}\n",
       "Agent Alert: a is absent; should be PRESENT"},
      {"JobBlockOfAnOperatorOfOtherAccents", kAccentsIgnored, seedOperator,
       "job \"jb\" {\n  notify_on = \"failure\"\n  operator = \"B\u00cbTA\"\n}\n",
       "Job: 'jb' is absent; should be PRESENT"},
      {"LoginsDefaultDatabaseOfOtherAccents", kAccentsIgnored, {},
       "resource \"login\" \"app_reader\" {\n  default_database = \"SAL\u00c9S\"\n}\n", ""},
      {"DatabaseOwnerOfOtherAccents", kAccentsIgnored, {},
       "resource \"database\" \"Sales\" {\n  owner = \"\u00c4PP_READER\"\n}\n", ""},
      {"RoleOwnerOfOtherAccents", kAccentsIgnored,
       [](sim::State& st) {
         // The Sales database in the state gets a user and a role the user owns, so the configured
         // owner, spelt in other accents, can match the stored one.
         sim::Json* sales = st.FindDatabase("Sales");
         (*sales)["users"] = sim::Json::array({{{"name", "APP_READER"}, {"type", "sql"}, {"login", "app_reader"}}});
         (*sales)["roles"] = sim::Json::array({{{"name", "reporting"}, {"owner", "APP_READER"}}});
       },
       "resource \"database_role\" \"r\" {\n  database = \"Sales\"\n  role = \"reporting\"\n"
       "  owner = \"APP_R\u00cbADER\"\n}\n",
       ""},
      {"AlertsJobOfOtherCase", "", seedJob,
       "resource \"agent_alert\" \"a\" {\n  severity = 17\n  job_name = \"NIGHTLY\"\n}\n",
       "Agent Alert: a is absent; should be PRESENT"},
      {"JobOwnerOfOtherCaseOnACaseSensitiveServer", kCaseKept,
       [](sim::State& st) {
         // A login SA beside sa: under a case-sensitive collation they are two logins, so the
         // owner is a real difference and apply changes it to SA.
         seedJob(st);
         st.doc()["logins"].push_back({{"name", "SA"}, {"type", "sql"}, {"password", "Other-Pa55"}});
       },
       "resource \"agent_job\" \"nightly\" {\n  owner = \"SA\"\n}\n", "Job: 'nightly' Owner is 'sa'; should be 'SA'"},
      // Two names the collation keeps apart are two objects, both created.
      {"DatabasesOfOtherCaseOnACaseSensitiveServer", kCaseKept, {},
       "resource \"database\" \"Beta\" {\n}\nresource \"database\" \"BETA\" {\n}\n",
       "Database: 'BETA' is absent; should be PRESENT"},
      {"StepNameOfOtherCaseOnACaseSensitiveServer", kCaseKept, seedJob,
       "resource \"agent_job_step\" \"n-1\" {\n  job = \"nightly\"\n  step_id = 1\n  step = \"Load\"\n}\n",
       "Name is 'load'; should be 'Load'"},
      {"ScheduleNameOfOtherCaseOnACaseSensitiveServer", kCaseKept,
       [](sim::State& st) {
         // The job added by seedJob refers to schedule 7, added below under a name that differs
         // from the configured one only in case.
         seedJob(st);
         sim::Json& agent = st.Section("agent");
         // back() is the job seedJob has just pushed.
         agent["jobs"].back()["schedules"] = {7};
         agent["schedules"].push_back({{"schedule_id", 7}, {"name", "nightly"}, {"owner", "sa"}, {"freq_type", 4},
                                       {"freq_interval", 1}, {"freq_subday_type", 1}, {"freq_subday_interval", 0},
                                       {"freq_recurrence_factor", 0}, {"active_start_date", 20240102},
                                       {"active_end_date", 99991231}, {"active_start_time", 0},
                                       {"active_end_time", 235959}});
       },
       "resource \"agent_job_schedule\" \"s\" {\n  job = \"nightly\"\n  schedule = \"Nightly\"\n"
       "  frequency = \"daily\"\n}\n",
       "Schedule: 'nightly' Name should be 'Nightly'"},
  };
}

// Each CollationCase becomes one instance of the test below, with its own server state.
class CollationTest : public E2ETest, public ::testing::WithParamInterface<CollationCase> {
 protected:
  // The base SetUp runs first; then the collation, left as the server's own when empty, and the
  // seed go into the state before any command runs.
  void SetUp() override {
    E2ETest::SetUp();
    const CollationCase& c = GetParam();
    server_->WithState([&](sim::State& st) {
      if (!c.collation.empty()) st.doc()["properties"]["collation"] = c.collation;
      if (c.seed) c.seed(st);
    });
    // Every case targets sim; only defaults.hcl differs between cases.
    Config("targets.hcl", Target("sim"));
  }
};

// The first test shows what differs as the collation compares names, apply
// mends it, and a second test shows nothing: no change back and forth.
TEST_P(CollationTest, ComparesNamesAsTheCollationDoes) {
  const CollationCase& c = GetParam();
  Config("defaults.hcl", c.config);
  Outcome test = Run({"test"});
  // An empty shown means every name matches under the collation, so the first test must report no
  // difference at all.
  if (c.shown.empty()) EXPECT_EQ(test.out.find("should be"), std::string::npos) << test.out;
  else EXPECT_NE(test.out.find(c.shown), std::string::npos) << test.out;
  // Reached in both branches, so the cases that show nothing still go through apply and a second
  // test.
  ExpectAppliesAndSettles();
}

// Each instance is named after its case, e.g.
// Names/CollationTest.ComparesNamesAsTheCollationDoes/AlertsJobOfOtherCase; gtest takes only
// letters, digits and underscores there, which every case name keeps.
INSTANTIATE_TEST_SUITE_P(Names, CollationTest, ::testing::ValuesIn(CollationCases()),
                         [](const ::testing::TestParamInfo<CollationCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tessaro::e2e
