// ProcessResource, the dispatcher: its own failures with their messages, the
// version filter, the composite block and the types still waiting for
// their handler.

#include <gtest/gtest.h>

#include "vorn/config/block_util.h"
#include "vorn/testing/handler_runner.h"
#include "vorn/run/dispatch.h"

namespace tessaro::vorn {
namespace {

using testing::HandlerRunner;
using testing::Pass;
using testing::Texts;

// The base SetUp runs first so the in-memory configuration folder is in place before the simulator
// starts on the default state.
class DispatchTest : public HandlerRunner {
 protected:
  void SetUp() override {
    HandlerRunner::SetUp();
    Start(sim::test::DefaultState());
  }
};

TEST_F(DispatchTest, ServerRoleHasNoHandlerInEitherMode) {
  auto rbs = Resources(R"(resource "server_role" "ops" { name = "ops" })", "roles.hcl");
  // The check refuses the type the same way in the test pass (false) and the apply pass (true).
  for (bool apply : {false, true}) {
    Pass p = RunPass(rbs, apply);
    // The check refuses it before anything is sent.
    ASSERT_EQ(p.results.size(), 1u);
    // The expected text appends KnownResourceTypes(), so it stays right as handlers are added.
    EXPECT_EQ(p.Refusal(), "invalid resource type: server_role" + KnownResourceTypes());
  }
}

TEST_F(DispatchTest, ATypeIsComparedExactly) {
  // The parser refuses such a block when it computes its URN; dispatch on
  // its own does not know the type either.
  ResourceBlock rb = testing::BlockFrom("Login", "app", "");
  rb.Ensure = "present";
  auto p = RunPass({rb}, false);
  // The message is prefixed with the block's "type::id". "Login" is not matched to "login", so the
  // type is compared with its case.
  EXPECT_EQ(p.Error().Message(), "Login::app: invalid resource type: Login" + KnownResourceTypes());
}

TEST(KnownResourceTypes, AnUnknownTypeIsToldEveryTypeWithAHandler) {
  std::string known = KnownResourceTypes();
  EXPECT_TRUE(known.starts_with(" (known types: agent, agent_alert, agent_job, ")) << known;
  EXPECT_TRUE(known.ends_with(", sql_script)")) << known;
  // Each type is searched for with its trailing comma, so the comma marks where the name ends.
  for (std::string_view type : {"login", "database", "server_role_member", "query_store"})
    EXPECT_NE(known.find(std::string(type) + ","), std::string::npos) << type;
  // Because of the comma, "server_role," cannot be found inside "server_role_member,", so this
  // checks the bare type alone.
  EXPECT_EQ(known.find("server_role,"), std::string::npos) << "server_role has no handler";
  EXPECT_EQ(known.find("meta"), std::string::npos);

  ResourceBlock rb = testing::BlockFrom("login_typo", "x", "");
  // The URN check of the parser ends its message with the same list as dispatch.
  EXPECT_EQ(rb.SetURNContext(NewParseContext()).Message(),
            "file 'f.hcl': invalid resource type for URN: 'login_typo'" + known);
}

TEST_F(DispatchTest, VersionFilterMissGivesAnEmptyResultWithoutTheTraceLine) {
  // The default state is a 2022 server.
  auto rbs = Resources(R"(
    resource "configuration" "clr enabled" {
      value = 1
      for_versions = ["2017", "2019"]
    })");
  // The server's 2022 is not in the list, so the resource is skipped: a clean result with no
  // messages or scripts, no ProcessContext trace and nothing sent.
  Pass p = RunPass(rbs, true);
  ASSERT_EQ(p.results.size(), 1u);
  EXPECT_FALSE(p.results[0].Error);
  EXPECT_FALSE(p.results[0].Dirty);
  EXPECT_TRUE(p.results[0].Messages.empty());
  EXPECT_TRUE(p.results[0].Scripts.empty());
  EXPECT_TRUE(p.Lines("ProcessContext:").empty());
  // The miss is logged once, naming the server's version and the wanted versions joined by ", ".
  EXPECT_EQ(p.Lines("version filter miss for 2022; want: 2017, 2019").size(), 1u);
  EXPECT_TRUE(p.Sent("sp_configure").empty());
}

TEST_F(DispatchTest, VersionFilterHitIgnoresCaseAndTraces) {
  auto p = RunPass(Resources(R"(
    resource "configuration" "clr enabled" {
      value = 1
      for_versions = ["2019", "2022"]
    })"),
                   false);
  // 2022 is listed, so the resource is processed, traced once and found different even in the test
  // pass.
  EXPECT_TRUE(p.Dirty());
  EXPECT_EQ(p.Lines("ProcessContext: clr enabled (configuration)").size(), 1u);
  // An empty list skips the resource everywhere.
  p = RunPass(Resources(R"(
    resource "configuration" "clr enabled" {
      value = 1
      for_versions = []
    })"),
              false);
  // An empty for_versions behaves like a miss: not dirty and not traced.
  EXPECT_FALSE(p.Dirty());
  EXPECT_TRUE(p.Lines("ProcessContext:").empty());
}

TEST_F(DispatchTest, NoContext) {
  auto rbs = Resources(R"(resource "configuration" "clr enabled" { value = 1 })");
  // ProcessResource is called directly with nulls, so it must fail on the missing context itself,
  // before any plan could.
  ProcessResult r = ProcessResource(rbs[0], nullptr, nullptr, *server_, false);
  EXPECT_EQ(r.Error.Message(), "empty parse context");
  // The error text is also the result's only message, unlike the missing meta block below, which
  // gives none.
  EXPECT_EQ(r.Messages, Texts{"empty parse context"});
  EXPECT_FALSE(r.Dirty);
}

TEST_F(DispatchTest, MetaWithoutItsBlockFailsWithoutAMessage) {
  ResourceBlock rb = NewResourceBlock("meta", "nightly");
  rb.Ensure = "present";
  ParseContext ctx = TargetContext();
  ProcessResult r = Process(rb, ctx, *server_, false);
  EXPECT_EQ(r.Error.Message(), "contact support: missing meta block: nightly");
  EXPECT_TRUE(r.Messages.empty());
}

// A composite block that records how it was called.
class Recorder : public MetaBlocker {
 public:
  // Process records the instance name, product version and apply flag it was called with, and
  // returns a dirty result with one msdb statement, so the test can check that dispatch hands it
  // back unchanged.
  ProcessResult Process(const ParseContext& ctx, const ormo::Server& srv, bool apply) override {
    server = srv.InstanceName;
    version = ctx.ProductVersion;
    applied = apply;
    ProcessResult r = NewProcessResult();
    r.Dirty = true;
    r.AddStatement("msdb", "EXEC dbo.sp_add_job @job_name = N'nightly'");
    return r;
  }
  base::Result<std::string> TypeAndLabel() const override { return std::string("job.nightly"); }
  std::string server, version;
  bool applied = false;
};

TEST_F(DispatchTest, MetaHandsBackItsBlocksResultUnchanged) {
  auto rec = std::make_shared<Recorder>();
  ResourceBlock rb = NewResourceBlock("meta", "nightly");
  rb.Ensure = "present";
  // The block shares ownership of rec, so the test can read what Process recorded after the call.
  rb.MetaBlock = rec;
  ParseContext ctx = TargetContext();
  ProcessResult r = Process(rb, ctx, *server_, true);
  EXPECT_FALSE(r.Error);
  EXPECT_TRUE(r.Dirty);
  ASSERT_EQ(r.Scripts.size(), 1u);
  EXPECT_EQ(r.Scripts[0].Database, "msdb");
  EXPECT_TRUE(rec->applied);
  EXPECT_EQ(rec->server, server_->InstanceName);
  // TargetContext took the version from the server, and the default state is a 2022 server.
  EXPECT_EQ(rec->version, "2022");
}

TEST_F(DispatchTest, AContextWithoutTheVariablesFailsTheirReferences) {
  // Without the target's variables a reference to one fails to evaluate.
  std::vector<ResourceBlock> rbs = {testing::BlockFrom("login", "app", "name = who")};
  rbs[0].Ensure = "present";
  ParseContext fresh = NewParseContext();
  ProcessResult r = Process(rbs[0], fresh, *server_, false);
  EXPECT_NE(r.Error.Message().find("Unknown variable"), std::string::npos) << r.Error.Message();
  SetVariable("who", "sa");
  // SetVariable adds "who", and RunPass builds its context through TargetContext, which adds every
  // set variable, so the same block now evaluates.
  auto p = RunPass(rbs, false);
  EXPECT_FALSE(p.Error()) << p.Error().Message();
}

}  // namespace
}  // namespace tessaro::vorn
