// The agent recognisers through a real client (FreeTDS ODBC).

#include <gtest/gtest.h>

#include "sim/test/fixture.h"
#include "sim/test/odbc_client.h"

namespace tessaro::sim::test {
namespace {

// The column order fixes the indexes read below: 2 is step_name and 4 is command. The job name is
// bound to the ? parameter.
constexpr const char* kSteps =
    "SELECT j.[name] AS job_name, js.step_id, COALESCE(js.step_name, '') AS step_name, "
    "COALESCE(js.subsystem, '') AS subsystem, COALESCE(js.command, '') AS command, "
    "COALESCE(js.[database_name], '') AS database_name, COALESCE(p.[name], '') AS proxy_name, js.flags, "
    "on_success_action, on_fail_action, retry_attempts, retry_interval\n"
    "FROM dbo.sysjobsteps js\nJOIN dbo.sysjobs j ON j.job_id = js.job_id\n"
    "LEFT JOIN dbo.sysproxies p ON p.proxy_id = js.proxy_id\nWHERE j.[name] = ?\nORDER BY js.step_id";

class AgentWireTest : public ::testing::Test {
 protected:
  // Each test starts its own server on the agent state.
  void SetUp() override {
    auto state = State::Load(SourcePath("tests/sim/states/agent.json"));
    ASSERT_TRUE(state) << state.error().Message();
    server_ = StartServer(std::move(*state));
    ASSERT_NE(server_, nullptr);
  }
  std::unique_ptr<Server> server_;
};

TEST_F(AgentWireTest, AddedStepIsReadBackInMsdb) {
  OdbcClient c;
  ASSERT_TRUE(c.Connect(server_->port(), "sa", "Simulat0r!", "msdb").ok);
  // The call is sent as plain text, without EXEC. The non-ASCII bytes in the command must come
  // back byte for byte.
  auto st = c.Query(
      "dbo.sp_add_jobstep @job_name='nightly', @step_name='check', @step_id=3, @on_success_action=1, "
      "@on_fail_action=2, @subsystem='TSQL', @database_name='master',\r\n    @command=N'SELECT ''\xc3\xa9'';'");
  ASSERT_TRUE(st.ok) << st.All();
  OdbcResult r;
  st = c.Query(kSteps, {OdbcParam::Text("nightly")}, &r);
  ASSERT_TRUE(st.ok) << st.All();
  // nightly starts with 2 steps, so step_id 3 becomes the third row.
  ASSERT_EQ(r.rows.size(), 3u);
  EXPECT_EQ(r.rows[2][2], "check");
  EXPECT_EQ(r.rows[2][4], "SELECT '\xc3\xa9';");

  st = c.Query("dbo.sp_add_jobstep @job_name='nope', @step_name='x', @step_id=1, @on_success_action=1, "
               "@subsystem='TSQL'");
  // The error number and message for an unknown job reach the client over the wire.
  EXPECT_TRUE(st.Has(14262, "The specified @job_name ('nope') does not exist.")) << st.All();
}

TEST_F(AgentWireTest, MsdbTablesAreUnknownInMaster) {
  OdbcClient c;
  ASSERT_TRUE(c.Connect(server_->port(), "sa", "Simulat0r!", "master").ok);
  auto st = c.Query(kSteps, {OdbcParam::Text("nightly")});
  // Outside msdb the same query fails with 208 and the procedure with 2812, because the msdb
  // catalog exists only there.
  EXPECT_TRUE(st.Has(208, "Invalid object name 'dbo.sysjobsteps'.")) << st.All();
  st = c.Query("EXEC dbo.sp_get_sqlagent_properties");
  EXPECT_TRUE(st.Has(2812, "sp_get_sqlagent_properties")) << st.All();
}

}  // namespace
}  // namespace tessaro::sim::test
