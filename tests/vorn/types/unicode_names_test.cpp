// Names and values outside the server's code page (Cyrillic, CJK and
// fullwidth letters) reach the simulator as Unicode literals: one apply
// creates each object, the next pass finds it equal, and a second apply
// changes nothing. The simulator turns a literal without N into its code
// page, as a server does, so a plain literal would act on another name.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "vorn/testing/agent_runner.h"

namespace tessaro::vorn {
namespace {

using sim::Json;
using testing::Pass;
using testing::Passes;
using testing::Texts;

class UnicodeNamesTest : public testing::AgentRunner {
 protected:
  // Puts the objects the resources refer to into the state: an operator, a
  // job, a login, and a user and a role in Sales.
  void SetUp() override {
    AgentRunner::SetUp();
    WithState([](sim::State& s) {
      Json& agent = s.doc()["agent"];
      agent["operators"].push_back(Json{{"id", 90}, {"name", "Ночной дежурный"}, {"email_address", "duty@x"}});
      agent["jobs"].push_back(Json{{"job_id", "7A9619FF-8B86-D011-B42D-00C04FC96499"},
                                   {"name", "Ночной"},
                                   {"enabled", 1},
                                   {"description", ""},
                                   {"owner", "sa"},
                                   {"notify_level_email", 0},
                                   {"operator", nullptr},
                                   {"steps", Json::array()},
                                   {"schedules", Json::array()},
                                   {"servers", Json::array({"(local)"})}});
      s.doc()["logins"].push_back(Json{{"name", "Иван"}, {"type", "sql"}, {"password", "Pa55word!"}});
      for (auto& db : s.doc()["databases"]) {
        if (db["name"] != "Sales") continue;
        db["users"] = Json::array({{{"name", "dbo"}, {"type", "sql"}, {"login", "sa"}},
                                   {{"name", "利用者"}, {"type", "sql"}, {"login", "Иван"}}});
        db["roles"] = Json::array({{{"name", "閲覧者"}, {"owner", "dbo"}}});
      }
    });
  }
};

TEST_F(UnicodeNamesTest, CreatedOnceAndFoundEqual) {
  struct Case {
    const char* what;
    std::string file;
    Texts literals;  // each in some change statement of the apply pass
  } cases[] = {
      {"operator",
       R"(resource "agent_operator" "Ｎｉｇｈｔ Ｄｕｔｙ" { email = "night@x" })",
       {"@name = N'Ｎｉｇｈｔ Ｄｕｔｙ'"}},
      {"job",
       R"(resource "agent_job" "Задание" { operator = "Ночной дежурный" })",
       {"@job_name=N'Задание'", "@notify_email_operator_name=N'Ночной дежурный'"}},
      {"step",
       R"(resource "agent_job_step" "s1" {
          job = "Ночной"
          step_id = 1
          step = "読み込み"
          database = "master"
          command = "SELECT N'ok'"
        })",
       {"@job_name=N'Ночной'", "@step_name=N'読み込み'"}},
      {"schedule",
       R"(resource "agent_job_schedule" "ＮＩＧＨＴＬＹ" {
          job = "Ночной"
          frequency = "daily"
        })",
       {"@job_name=N'Ночной'", "@name=N'ＮＩＧＨＴＬＹ'"}},
      {"alert",
       R"(resource "agent_alert" "重大エラー" {
          severity = 18
          job_name = "Ночной"
          email_operators = ["Ночной дежурный"]
        })",
       {"@name=N'重大エラー'", "@job_name=N'Ночной'", "@operator_name=N'Ночной дежурный'"}},
      {"server role member",
       R"(resource "server_role_member" "ivan" {
          login = "Иван"
          role = "dbcreator"
        })",
       {"@loginame=N'Иван'"}},
      {"database role member",
       R"(resource "database_role_member" "reader" {
          database = "Sales"
          user = "利用者"
          role = "閲覧者"
        })",
       {"@rolename=N'閲覧者', @membername=N'利用者'"}},
      {"linked server",
       R"(resource "linked_server" "ＲＥＭＯＴＥ１" {
          provider = "MSOLEDBSQL"
          data_source = "ホスト"
          rpc_out = true
        })",
       {"@server=N'ＲＥＭＯＴＥ１'", "@datasrc =N'ホスト'"}},
      {"job block",
       R"(job "夜間" {
          operator = "Ночной дежурный"
          notify_on = "failure"
          step "手順" { command = "SELECT 1" }
          schedule "毎日" { frequency = "daily" }
        })",
       {"@job_name=N'夜間'", "@step_name=N'手順'", "@name=N'毎日'", "@notify_email_operator_name=N'Ночной дежурный'"}},
  };
  for (const auto& c : cases) {
    Passes p = RunPasses(c.file);
    ASSERT_FALSE(p.apply.Error()) << c.what << ": " << p.apply.Error().Message();
    EXPECT_TRUE(p.test.Dirty()) << c.what;
    Texts sent = p.apply.Changes();
    for (const auto& literal : c.literals) {
      bool found = false;
      for (const auto& s : sent) found = found || s.find(literal) != std::string::npos;
      EXPECT_TRUE(found) << c.what << ": " << literal << " not in\n" << ::testing::PrintToString(sent);
    }
    EXPECT_FALSE(p.retest.Dirty()) << c.what << ":\n" << p.retest.log;
    Pass again = RunFiles({"test.hcl"}, true);
    EXPECT_FALSE(again.Error()) << c.what << ": " << again.Error().Message();
    EXPECT_TRUE(again.Changes().empty()) << c.what << ": " << ::testing::PrintToString(again.Changes());
  }
}

}  // namespace
}  // namespace tessaro::vorn
