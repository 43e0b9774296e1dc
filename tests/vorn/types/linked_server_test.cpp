// The linked server handler against the simulator: additions with their
// options, drops with their logins, option convergence, the collation
// refusals, and a second test after apply that finds nothing to change.

#include <gtest/gtest.h>

#include "sim/test/fixture.h"
#include "ormo/linkedservers.h"
#include "vorn/testing/handler_runner.h"
#include "vorn/types/handlers.h"

namespace tessaro::vorn {
namespace {

using testing::HandlerRunner;
using testing::Passes;
using testing::Texts;

// REPORTS (collation Latin1_General_CI_AS, rpc and rpc out on) and LEGACY
// (no collation, every option off but use remote collation).
sim::State CatalogState() {
  // Loads from the source tree; on failure it records a non-fatal failure and returns an empty
  // state so the caller still gets a value.
  auto st = sim::State::Load(sim::test::SourcePath("tests/sim/states/catalog.json"));
  EXPECT_TRUE(st) << (st ? "" : st.error().Message());
  return st ? std::move(*st) : sim::State();
}

// Each test starts on the catalog state in SetUp; a test needing another version calls Start again
// with its own state.
class LinkedServerTest : public HandlerRunner {
 protected:
  void SetUp() override {
    HandlerRunner::SetUp();
    Start(CatalogState());
  }

  // Sets a member of a linked server in the simulator's state.
  void SetOption(const char* server, const char* key, sim::Json value) {
    // Dereferences the found server directly, so the named linked server must exist in the state.
    WithState([&](sim::State& s) { (*sim::FindByName(s.Section("linked_servers", sim::Json::array()), server))[key] = value; });
  }

  // The handle's instance name, which starts the option lines the tests expect.
  std::string host() const { return server_->InstanceName; }
};

TEST_F(LinkedServerTest, NewLinkedServerGetsItsOptionsWithoutMessages) {
  // A new server: the test pass reports only its absence and sends nothing, apply adds it and then
  // sets rpc out, with no option message logged for it.
  Passes p = RunPasses(R"(resource "linked_server" "REMOTE1" {
    provider = "MSOLEDBSQL"
    data_source = "host1"
    rpc_out = true
  })");
  ASSERT_FALSE(p.test.Error()) << p.test.Error().Message();
  EXPECT_TRUE(p.test.Dirty());
  EXPECT_TRUE(p.test.Statements().empty());
  EXPECT_EQ(p.test.Lines("Linked Server: REMOTE1 is absent; should be PRESENT").size(), 1u);
  ASSERT_FALSE(p.apply.Error()) << p.apply.Error().Message();
  EXPECT_EQ(p.apply.Statements(),
            (Texts{"EXEC sp_addlinkedserver @server=N'REMOTE1', @srvproduct=N'', @provider=N'MSOLEDBSQL', "
                   "@datasrc =N'host1'",
                   "EXEC sp_serveroption @server=N'REMOTE1', @optname='rpc out', @optvalue='true'"}));
  EXPECT_TRUE(p.apply.Lines("RPC Out is").empty());
  EXPECT_FALSE(p.retest.Dirty());
  EXPECT_FALSE(p.retest.Error());
}

TEST_F(LinkedServerTest, CreationStatements) {
  struct Case {
    std::string body;
    Texts statements;
  } cases[] = {
      {"catalog = \"Sales\"", {"EXEC sp_addlinkedserver @server=N'PEER', @catalog=N'Sales'"}},
      {"database = \"Sales\"", {"EXEC sp_addlinkedserver @server=N'PEER', @catalog=N'Sales'"}},
      {"product = \"x\"", {"EXEC sp_addlinkedserver @server=N'PEER'"}},
      {"connect_timeout = 0", {"EXEC sp_addlinkedserver @server=N'PEER'"}},
      {"data_access = true",
       {"EXEC sp_addlinkedserver @server=N'PEER'",
        "EXEC sp_serveroption @server=N'PEER', @optname='data access', @optvalue='true'"}},
      {"collation_name = \"\"",
       {"EXEC sp_addlinkedserver @server=N'PEER'",
        "EXEC sp_serveroption @server=N'PEER', @optname='collation name', @optvalue=NULL"}},
      {"data_source = \"o'brien\"\nquery_timeout = 90",
       {"EXEC sp_addlinkedserver @server=N'PEER', @srvproduct=N'', @datasrc =N'o''brien'",
        "EXEC sp_serveroption @server=N'PEER', @optname='query timeout', @optvalue='90'"}},
  };
  // catalog and database both become @catalog; product alone and connect_timeout 0 add nothing;
  // data_access follows as an option, an empty collation_name is sent as NULL, and the quote in
  // o'brien is doubled.
  for (const auto& c : cases) {
    // Before 2022 a linked server may leave its provider to the server.
    sim::State st = CatalogState();
    // Each case restarts on a copy of the catalog state at 15.0.4153.1.
    st.doc()["properties"]["product_version"] = "15.0.4153.1";
    Start(std::move(st));
    Passes p = RunPasses("resource \"linked_server\" \"PEER\" {\n" + c.body + "\n}");
    ASSERT_FALSE(p.apply.Error()) << c.body << ": " << p.apply.Error().Message();
    EXPECT_EQ(p.apply.Statements(), c.statements) << c.body;
    EXPECT_FALSE(p.retest.Dirty()) << c.body;
  }
}

TEST_F(LinkedServerTest, ExistingLinkedServerConvergesItsOptions) {
  // LEGACY in lower case with six attributes, of which only three differ: exactly three LEGACY
  // lines are reported.
  Passes p = RunPasses(R"(resource "linked_server" "legacy" {
    rpc_out = true
    rpc = false
    collation_name = ""
    connect_timeout = 0
    query_timeout = 45
    msdtc = true
  })");
  ASSERT_FALSE(p.test.Error()) << p.test.Error().Message();
  EXPECT_EQ(p.test.Lines("LEGACY:").size(), 3u);
  EXPECT_EQ(p.test.Lines(host() + ": LEGACY: RPC Out is false; should be TRUE").size(), 1u);
  EXPECT_EQ(p.test.Lines(host() + ": LEGACY: Query Timeout is 0; should be 45").size(), 1u);
  EXPECT_EQ(p.test.Lines(host() + ": LEGACY: Enable Distributed Transactions (MSDTC) is false; should be TRUE").size(),
            1u);
  // Statements follow a fixed order, not the file's: query timeout, rpc out, then msdtc sent as
  // remote proc transaction promotion.
  EXPECT_EQ(p.apply.Statements(),
            (Texts{"EXEC sp_serveroption @server=N'LEGACY', @optname='query timeout', @optvalue='45'",
                   "EXEC sp_serveroption @server=N'LEGACY', @optname='rpc out', @optvalue='true'",
                   "EXEC sp_serveroption @server=N'LEGACY', @optname='remote proc transaction promotion', "
                   "@optvalue='true'"}));
  EXPECT_FALSE(p.retest.Dirty());
}

TEST_F(LinkedServerTest, RPCOutOffWhileRPCIsOn) {
  SetOption("REPORTS", "rpc_out", false);
  Passes p = RunPasses(R"(resource "linked_server" "REPORTS" { rpc_out = true })");
  // The full line carries a bracketed host prefix before the host-prefixed message.
  EXPECT_EQ(p.test.Lines(": REPORTS:"), (Texts{"[" + host() + "] " + host() + ": REPORTS: RPC Out is false; should be TRUE"}));
  EXPECT_EQ(p.apply.Statements(),
            (Texts{"EXEC sp_serveroption @server=N'REPORTS', @optname='rpc out', @optvalue='true'"}));
  EXPECT_FALSE(p.retest.Dirty());
}

TEST_F(LinkedServerTest, CollationChanges) {
  // collation_compatible false already matches; lazy schema validation is sent before the
  // collation name, which is sent as N'Latin1_General_BIN2'.
  Passes p = RunPasses(R"(resource "linked_server" "REPORTS" {
    collation_name = "Latin1_General_BIN2"
    collation_compatible = false
    lazy_schema_validation = true
  })");
  ASSERT_FALSE(p.apply.Error()) << p.apply.Error().Message();
  EXPECT_EQ(p.test.Lines("collation_name is Latin1_General_CI_AS; should be Latin1_General_BIN2").size(), 1u);
  EXPECT_EQ(p.apply.Statements(),
            (Texts{"EXEC sp_serveroption @server=N'REPORTS', @optname='lazy schema validation', @optvalue='true'",
                   "EXEC sp_serveroption @server=N'REPORTS', @optname='collation name', "
                   "@optvalue=N'Latin1_General_BIN2'"}));
  EXPECT_FALSE(p.retest.Dirty());
}

TEST_F(LinkedServerTest, DropTakesTheLogins) {
  // The message keeps the given lower-case name, and the single statement drops the server
  // together with its logins through droplogins.
  Passes p = RunPasses(R"(resource "linked_server" "reports" { ensure = "absent" })");
  EXPECT_EQ(p.test.Lines("Linked Server: reports is present; should be ABSENT").size(), 1u);
  EXPECT_EQ(p.apply.Statements(), (Texts{"EXEC sp_dropserver N'reports', 'droplogins';"}));
  EXPECT_FALSE(p.retest.Dirty());
}

TEST_F(LinkedServerTest, Refusals) {
  // LEGACY is marked collation compatible so setting only collation_name on it has a conflict to
  // refuse.
  SetOption("LEGACY", "collation_compatible", true);
  struct Case {
    std::string resource;
    std::string error;
  } cases[] = {
      {R"(resource "linked_server" "REPORTS" {
            collation_name = "Latin1_General_BIN2"
            collation_compatible = true
          })",
       "collation_name can't be set and collation_compatible be true"},
      {R"(resource "linked_server" "REPORTS" { collation_compatible = true })",
       "collation_compatible can't be true while the linked server has a collation.  Please set both."},
      {R"(resource "linked_server" "LEGACY" { collation_name = "Latin1_General_BIN2" })",
       "collation_name can't be set while collation_compatible is true.  Please set both."},
      {R"(resource "linked_server" "x" {
            name = "SIMHOST\SIM1"
            ensure = "absent"
          })",
       "linked server name can't equal @@SERVERNAME"},
      {R"(resource "linked_server" "x" { colour = "red" })", "invalid field(s): 'colour'"},
      {R"(resource "linked_server" "LEGACY" { rpc = "yes" })", "linked_server::LEGACY @ test.hcl:1,37-48: a bool is required, got string"},
      {R"(resource "linked_server" "LEGACY" { query_timeout = "x" })",
       "linked_server::LEGACY @ test.hcl:1,37-56: a whole number is required, got string"},
      // A creation text is a literal, sent as written.
      {R"(resource "linked_server" "PEER" { provider = prov })", "Variables not allowed"},
  };
  // Every refusal, from collation conflicts and the instance's own name to unknown fields and
  // wrong types, must send no sp_ procedure.
  for (const auto& c : cases) {
    WriteFile("test.hcl", c.resource);
    auto pass = RunFiles({"test.hcl"}, true);
    EXPECT_NE(pass.Said().find(c.error), std::string::npos) << pass.Error().Message();
    EXPECT_TRUE(pass.Sent("sp_").empty());
  }
}

TEST_F(LinkedServerTest, OptionsOfANewLinkedServer) {
  auto resources = Resources(R"(resource "linked_server" "LATE" {
    rpc = true
    connect_timeout = 0
    use_remote_collation = true
  })");
  // LATE is not on the server, so the options are computed against an absent linked server.
  auto ls = ormo::GetLinkedServer(*server_, "LATE");
  ASSERT_FALSE(ls.err);
  ASSERT_FALSE(ls.value.Exists);
  // Calling the options builder directly returns both statements and messages: rpc and use remote
  // collation differ, connect_timeout 0 yields neither.
  LinkedServerOptions options = getLinkedServerOptions(*server_, readLinkedServer(resources[0], {}), ls.value);
  ASSERT_FALSE(options.error);
  EXPECT_EQ(options.statements, (Texts{"EXEC sp_serveroption @server=N'LATE', @optname='rpc', @optvalue='true'",
                                       "EXEC sp_serveroption @server=N'LATE', @optname='use remote collation', "
                                       "@optvalue='true'"}));
  // Unlike the pass that creates a server, this direct call does return the option messages, one
  // per statement.
  EXPECT_EQ(options.messages, (Texts{host() + ": LATE: RPC is false; should be TRUE",
                                     host() + ": LATE: use remote collation is false; should be TRUE"}));
}

}  // namespace
}  // namespace tessaro::vorn
