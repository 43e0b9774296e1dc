// The Agent properties and operator handlers against the simulator.

#include <gtest/gtest.h>

#include "vorn/testing/agent_runner.h"
#include "vorn/types/handlers.h"

namespace tessaro::vorn {
namespace {

using testing::AgentRunner;
using testing::Passes;
using testing::Texts;

// Adds a reader for the simulator's two job history limits; passes and resources come from
// AgentRunner.
class AgentPropertiesTest : public AgentRunner {
 protected:
  // Returns the pair as (total, per job) from the "agent" section's properties.
  std::pair<int64_t, int64_t> limits() {
    return sim_->WithState([](sim::State& s) {
      auto& p = s.Section("agent")["properties"];
      return std::pair<int64_t, int64_t>(p["jobhistory_max_rows"].get<int64_t>(),
                                         p["jobhistory_max_rows_per_job"].get<int64_t>());
    });
  }

  // Both limits, from the current ones given, in one statement with the
  // total first; the per-job limit is checked against the new total.
  void setBoth(const std::string& total, const std::string& perJob) {
    // The resource gives the per-job limit first, but the report and the statement put the total
    // first.
    Passes p = RunPasses(R"(resource "agent" "properties" {
      max_job_history = 2000
      max_history = 5000
    })");
    // The current values come in as text, as the report formats them: with thousands separators,
    // or as "not set".
    EXPECT_EQ(p.test.Lines("Agent: "), (Texts{host() + "Agent: Max History Rows is " + total + ", should be 5,000",
                                              host() + "Agent: Max History Rows per Job is " + perJob +
                                                  ", should be 2,000"}));
    ASSERT_FALSE(p.apply.Error()) << p.apply.Error().Message();
    EXPECT_EQ(p.apply.Statements(),
              Texts{"EXEC dbo.sp_set_sqlagent_properties @jobhistory_max_rows=5000, @jobhistory_max_rows_per_job=2000"});
    EXPECT_EQ(limits(), (std::pair<int64_t, int64_t>(5000, 2000)));
    EXPECT_FALSE(p.retest.Dirty());
  }
};

// The fixture's total of 1000 already matches, so neither pass is dirty and apply prints no SQL.
TEST_F(AgentPropertiesTest, EqualLimitsDoNothing) {
  Passes p = RunPasses(R"(resource "agent" "properties" { max_history = 1000 })");
  EXPECT_FALSE(p.test.Dirty());
  EXPECT_FALSE(p.apply.Dirty());
  EXPECT_TRUE(p.apply.Lines("SQL: ").empty());
}

// Setting only the total sends only @jobhistory_max_rows, and the per-job limit keeps its 100. The
// test pass prints the SQL but runs nothing; apply runs it in msdb.
TEST_F(AgentPropertiesTest, TotalLimitAlone) {
  Passes p = RunPasses(R"(resource "agent" "properties" { max_history = 5000 })");
  EXPECT_EQ(p.test.Lines("Agent: "), Texts{host() + "Agent: Max History Rows is 1,000, should be 5,000"});
  EXPECT_EQ(p.test.Lines("SQL: "), Texts{host() + "SQL: EXEC dbo.sp_set_sqlagent_properties @jobhistory_max_rows=5000"});
  EXPECT_TRUE(p.test.Statements().empty());
  ASSERT_FALSE(p.apply.Error()) << p.apply.Error().Message();
  EXPECT_EQ(p.apply.Statements(), Texts{"EXEC dbo.sp_set_sqlagent_properties @jobhistory_max_rows=5000"});
  EXPECT_EQ(p.apply.results[0].Scripts[0].Database, "msdb");
  EXPECT_EQ(limits(), (std::pair<int64_t, int64_t>(5000, 100)));
  EXPECT_FALSE(p.retest.Dirty());
}

// The new per-job limit of 2000 is above the current total of 1,000, but it is accepted because it
// is checked against the new total of 5000.
TEST_F(AgentPropertiesTest, BothLimitsInOneStatementTotalFirstPerJobAgainstTheNewTotal) {
  setBoth("1,000", "100");
}

// The shipped default state's Agent has no limits set: the procedure
// returns NULL for both.
TEST_F(AgentPropertiesTest, LimitsTheInstanceHasNotSetAreSet) {
  // Replaces the fixture's state with the default one, whose limits are unset. An empty resource
  // asks for nothing there, so the first pass is clean.
  Start(sim::test::DefaultState());
  EXPECT_FALSE(RunPasses(R"(resource "agent" "properties" {})").test.Dirty());
  setBoth("not set", "not set");
}

// The per-job bound comes from max_history when the same resource sets it (100, shown
// unformatted). Otherwise it comes from the server's 1,000, shown with separators, and with
// neither total the message gives no bound. A total of -1 forbids a per-job limit, and a wrong
// type or an unknown field is refused by name.
TEST_F(AgentPropertiesTest, BadLimitsFailBeforeAnyStatement) {
  struct Case {
    const char* body;
    const char* error;
  } cases[] = {
      {"max_history = 0", "max_history must be -1 for unlimited or 1..2,147,483,647: 0"},
      {"max_history = -2", "max_history must be -1 for unlimited or 1..2,147,483,647: -2"},
      {"max_history = 2147483648", "max_history must be -1 for unlimited or 1..2,147,483,647: 2147483648"},
      {"max_history = 100\n max_job_history = 200", "max_job_history must be 1..max_history (100): 200"},
      {"max_job_history = 2000", "max_job_history must be 1..max_history (1,000): 2000"},
      {"max_job_history = 0", "max_job_history must be 1..max_history: 0"},
      {"max_history = -1\n max_job_history = 200", "max_job_history can't be set if max_history = -1"},
      {"max_history = \"many\"", "agent::"},
      {"pager = 1", "invalid field(s): "},
  };
  for (const auto& c : cases) ExpectRefusedAs("agent", {"properties"}, c.body, c.error);
  // Every refusal comes before any statement, so the limits are still the fixture's.
  EXPECT_EQ(limits(), (std::pair<int64_t, int64_t>(1000, 100)));
}

// A managed instance's Agent settings are read-only: a change is refused
// before anything is sent, and equal limits need nothing.
TEST_F(AgentPropertiesTest, ManagedInstanceSettingsAreReadOnly) {
  // AgentState(8) is a managed instance: a change there fails in apply with nothing sent, while a
  // resource equal to the current limits is neither an error nor dirty.
  Start(AgentState(8));
  Passes p = RunPasses(R"(resource "agent" "properties" { max_history = 5000 })");
  EXPECT_EQ(p.apply.Error().Message(),
            "agent::properties (test.hcl:1): Agent: the SQL Server Agent's settings are read-only on a managed "
            "instance; nothing was sent");
  EXPECT_TRUE(p.apply.Changes().empty());
  p = RunPasses(R"(resource "agent" "properties" { max_history = 1000 })");
  EXPECT_FALSE(p.apply.Error());
  EXPECT_FALSE(p.test.Dirty());
}

// The server's total is -1, so a per-job limit is refused even though the resource itself sets no
// max_history.
TEST_F(AgentPropertiesTest, NoTotalLimitOnTheServer) {
  WithState([](sim::State& s) {
    s.Section("agent")["properties"]["jobhistory_max_rows"] = -1;
    return 0;
  });
  // A pass that does not apply is enough, because the refusal comes before anything is sent.
  auto p = RunPass(Resources(R"(resource "agent" "properties" { max_job_history = 200 })"), false);
  EXPECT_EQ(p.Refusal(), "max_job_history can't be set if max_history = -1");
}

// Adds a reader for an operator's address in the simulator.
class AgentOperatorTest : public AgentRunner {
 protected:
  // Returns "(none)" when no operator of that name is recorded.
  std::string email(const char* name) {
    sim::Json op = Record("operators", name);
    return op.is_object() ? op["email_address"].get<std::string>() : "(none)";
  }
};

// The quote in the name is doubled inside the N'' literal, and the pager attribute does not appear
// in the statement. The prefix "Agent Operator" has no colon, so it matches the report lines.
TEST_F(AgentOperatorTest, CreatesWithAQuoteInTheName) {
  Passes p = RunPasses(R"(resource "agent_operator" "O'Neil" {
    email = "oneil@example.com"
    pager = "ignored"
  })");
  EXPECT_EQ(p.test.Lines("Agent Operator"), Texts{host() + "Agent Operator: 'O'Neil' is absent; should be PRESENT"});
  const std::string add = "EXEC msdb.dbo.sp_add_operator @name = N'O''Neil', @email_address = N'oneil@example.com';";
  EXPECT_EQ(p.test.Lines("SQL: "), Texts{host() + "SQL: " + add});
  ASSERT_FALSE(p.apply.Error()) << p.apply.Error().Message();
  EXPECT_EQ(p.apply.Statements(), Texts{add});
  EXPECT_EQ(email("O'Neil"), "oneil@example.com");
  EXPECT_FALSE(p.retest.Dirty());
}

// The address differs only in letter case and is still updated, so addresses are compared
// case-sensitively. The name, by contrast, finds "DBA Team" whatever its case.
TEST_F(AgentOperatorTest, AddressInOtherLetterCaseIsUpdated) {
  Passes p = RunPasses(R"(resource "agent_operator" "dba team" { email_address = "DBA@example.com" })");
  EXPECT_EQ(p.test.Lines("Agent Operator"),
            Texts{host() + "Agent Operator: 'dba team' email is 'dba@example.com'; should be 'DBA@example.com'"});
  ASSERT_FALSE(p.apply.Error()) << p.apply.Error().Message();
  // The name as the server keeps it.
  EXPECT_EQ(p.apply.Statements(),
            Texts{"EXEC msdb.dbo.sp_update_operator @name = N'DBA Team', @email_address = N'DBA@example.com';"});
  EXPECT_EQ(email("DBA Team"), "DBA@example.com");
  EXPECT_FALSE(p.retest.Dirty());
}

// Only the existing 'zeta' is dropped, through the bracketed procedure name. The missing 'nobody'
// gives no line, and neither resource needs an address.
TEST_F(AgentOperatorTest, AbsentNeedsNoAddress) {
  ExpectOnly(R"(
    resource "agent_operator" "zeta" { ensure = "absent" }
    resource "agent_operator" "nobody" { ensure = "absent" }
  )", "Agent Operator", "Agent Operator: 'zeta' is present; should be ABSENT",
             Texts{"EXEC [msdb].[dbo].[sp_delete_operator] @name = N'zeta';"});
  EXPECT_TRUE(Record("operators", "zeta").is_null());
}

// Without an address the message ends with the attribute the type does not read and the name it
// most likely meant. Only the end of the message is compared.
TEST_F(AgentOperatorTest, AMissingAddressNamesTheAttributeThatLooksMisspelt) {
  struct Case {
    const char* body;
    const char* want;
  } cases[] = {
      {"", "'email' is missing or empty"},
      {"emial = \"ops@example.com\"\n  pager = \"p\"",
       "'email' is missing or empty (agent_operator does not read 'emial': a misspelling of "
       "'email'?)"},
      {"pager = \"p\"",
       "'email' is missing or empty (agent_operator does not read 'pager': a misspelling of "
       "'email'?)"},
      // Of several, the one nearest to a name the type reads.
      {"emial = \"\"\n  mail_address = \"ops@example.com\"",
       "'email' is missing or empty (agent_operator does not read 'mail_address': a misspelling "
       "of 'email_address'?)"},
      {"email_adress = \"ops@example.com\"",
       "'email' is missing or empty (agent_operator does not read 'email_adress': a misspelling "
       "of 'email_address'?)"},
  };
  for (const auto& c : cases) {
    // Each body goes inside an operator named "ops", and the pass does not apply.
    auto p = RunPass(Resources(std::string("resource \"agent_operator\" \"ops\" {\n  ") + c.body + "\n}"), false);
    std::string got = p.Error().Message();
    EXPECT_TRUE(got.ends_with(c.want)) << got;
  }
}

// Alter of a missing operator is neither an error nor dirty. Creating one with no address fails,
// and nothing is changed.
TEST_F(AgentOperatorTest, AlterOfAMissingOperatorAndAMissingAddress) {
  auto p = RunPass(Resources(R"(resource "agent_operator" "nobody" {
    ensure = "alter"
    email = "x@example.com"
  })"), true);
  EXPECT_FALSE(p.Error());
  EXPECT_FALSE(p.Dirty());
  p = RunPass(Resources(R"(resource "agent_operator" "new" {})"), true);
  EXPECT_TRUE(p.Error());
  EXPECT_TRUE(Changes(p).empty());
}

TEST_F(AgentOperatorTest, PropertiesAndOperatorsDoNothingWithoutAnAgent) {
  constexpr const char* kFile = R"(
    resource "agent" "properties" { max_history = 5000 }
    resource "agent_operator" "new" { email = "n@example.com" }
    resource "agent_operator" "zeta" { ensure = "absent" }
  )";
  auto blocks = Resources(kFile);
  // Engine edition 4: the instance has no Agent, so all three resources stay quiet.
  Start(AgentState(4));  // Express
  Passes p = RunPasses(kFile);
  EXPECT_FALSE(p.test.Dirty());
  EXPECT_FALSE(p.apply.Error()) << p.apply.Error().Message();
  EXPECT_FALSE(p.apply.Dirty());
  EXPECT_TRUE(Changes(p.apply).empty());

  const ormo::Server& azure = Azure();
  // Cleared first, so the empty journal checked at the end shows that processing these blocks
  // against Azure sent nothing.
  azure_sim_->journal().Clear();
  ParseContext ctx = TargetContext();
  for (const auto& rb : blocks) {
    ProcessResult r = Process(rb, ctx, azure, true);
    // The resource's id names the block that failed.
    EXPECT_FALSE(r.Error) << rb.ResourceID;
    EXPECT_FALSE(r.Dirty) << rb.ResourceID;
  }
  EXPECT_TRUE(azure_sim_->journal().Entries().empty());
}

}  // namespace
}  // namespace tessaro::vorn
