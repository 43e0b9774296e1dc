// Names as the server keeps them, end to end: databases whose names are
// not ASCII are entered like any other, and names configured as the
// instance's collation takes them equal to what it holds are found, not
// created a second time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/e2e_fixture.h"

namespace tessaro::e2e {
namespace {

// A database named name with a user, a role, a schema, the user in the
// role and a permission of the user.
std::string DatabaseWithPrincipals(const std::string& name) {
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
  for (size_t at; (at = text.find("%1$s")) != std::string::npos;) text.replace(at, 4, name);
  return text;
}

TEST_F(E2ETest, DatabasesNamedBeyondASCIIApplyThenTestClean) {
  Config("targets.hcl", Target("sim"));
  Config("defaults.hcl", DatabaseWithPrincipals("データ") + DatabaseWithPrincipals("Café"));
  Outcome apply = Run({"apply", "--confirm"});
  ASSERT_EQ(apply.status, 0) << apply.out;
  EXPECT_EQ(apply.out.find("Cannot open database"), std::string::npos) << apply.out;
  for (std::string name : {"データ", "Café"}) {
    bool made = server_->WithState([&](sim::State& st) {
      sim::Json* db = st.FindDatabase(name);
      if (!db) return false;
      bool user = false, role = false, schema = false;
      for (const auto& u : (*db)["users"]) user = user || u.value("name", "") == "app_reader";
      for (const auto& r : (*db)["roles"]) role = role || r.value("name", "") == "reporting";
      for (const auto& s : (*db)["schemas"]) schema = schema || s.value("name", "") == "staging";
      return user && role && schema;
    });
    EXPECT_TRUE(made) << name << "\n" << apply.out;
  }
  size_t changes = ChangeStatementsOf(*server_).size();
  Outcome again = Run({"test"});
  EXPECT_EQ(again.status, 0) << again.out;
  EXPECT_EQ(again.out.find("should be"), std::string::npos) << again.out;
  EXPECT_EQ(ChangeStatementsOf(*server_).size(), changes);
}

// A _CI_AI instance that holds José (in dbcreator, with a permission),
// Straße, Encyclopædia, the job Nächtlich and the operator Ünal; the
// configuration names each as an administrator without those letters
// would type it.
TEST_F(E2ETest, NamesTheCollationTakesAsTheServersCreateNothing) {
  server_->WithState([](sim::State& st) {
    st.doc()["properties"]["collation"] = "Latin1_General_100_CI_AI";
    auto& logins = st.doc()["logins"];
    logins.push_back({{"name", "José"}, {"type", "sql"}, {"password", "J0se-Pa55"}, {"roles", {"dbcreator"}},
                      {"permissions", {{{"permission", "VIEW SERVER STATE"}, {"state", "G"}}}}});
    logins.push_back({{"name", "Straße"}, {"type", "sql"}, {"password", "Stra55e-Pa55"}});
    logins.push_back({{"name", "Encyclopædia"}, {"type", "sql"}, {"password", "Encyc-Pa55"}});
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
  Outcome test = Run({"test"});
  EXPECT_EQ(test.status, 0) << test.out;
  EXPECT_EQ(test.out.find("should be"), std::string::npos) << test.out;
  Outcome apply = Run({"apply", "--confirm"});
  EXPECT_EQ(apply.status, 0) << apply.out;
  EXPECT_EQ(ChangeStatementsOf(*server_), std::vector<std::string>{}) << apply.out;
  Outcome again = Run({"test"});
  EXPECT_EQ(again.status, 0) << again.out;
  EXPECT_EQ(again.out.find("should be"), std::string::npos) << again.out;
}

}  // namespace
}  // namespace tessaro::e2e
