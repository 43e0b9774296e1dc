#pragma once
// The handler runner on the simulator's Agent state (tests/sim/states/
// agent.json): operators DBA Team, zeta, alpha, night pager, Beta; jobs
// nightly, bare, undescribed, twice, orphan; alerts "Severity 17" and bare;
// history limits 1000 in all and 100 per job.

#include <initializer_list>
#include <memory>
#include <string>

#include "sim/test/fixture.h"
#include "vorn/testing/handler_runner.h"

namespace tessaro::vorn::testing {

class AgentRunner : public HandlerRunner {
 protected:
  // The Agent state, on the engine edition given (3 Enterprise, 4 Express,
  // 5 Azure SQL Database).
  static sim::State AgentState(int engine_edition = 3) {
    auto st = sim::State::Load(sim::test::SourcePath("tests/sim/states/agent.json"));
    EXPECT_TRUE(st) << (st ? "" : st.error().Message());
    sim::State out = st ? std::move(*st) : sim::State();
    out.doc()["properties"]["engine_edition"] = engine_edition;
    return out;
  }
  void SetUp() override {
    HandlerRunner::SetUp();
    Start(AgentState());
  }
  // A second simulator as an Azure SQL Database (whose handle must name a
  // database) and a handle on it, for calling handlers directly.
  const ormo::Server& Azure() {
    azure_sim_ = sim::test::StartServer(AgentState(5));
    EXPECT_NE(azure_sim_, nullptr);
    conhelm::Connection c;
    c.FQDN = base::Sprintf("127.0.0.1,%d", azure_sim_->port());
    c.User = "sa";
    c.Password = "Simulat0r!";
    c.Database = "Sales";
    auto h = ormo::NewServerCxn(c);
    EXPECT_FALSE(h.err) << h.err.Message();
    azure_ = std::make_unique<ormo::Server>(std::move(h.value));
    return *azure_;
  }
  void TearDown() override {
    if (azure_) azure_->Close();
    HandlerRunner::TearDown();
  }

  // The record of that name in the state's agent list (jobs, alerts,
  // operators), or null.
  sim::Json Record(const char* list, std::string_view name) {
    return sim_->WithState([&](sim::State& s) {
      for (const auto& r : s.Section("agent")[list])
        if (r["name"] == name) return r;
      return sim::Json();
    });
  }

  // An apply pass over the file is refused by the check before sending
  // with a fault starting with prefix (as the handler says it), before
  // any statement is logged or sent.
  void ExpectRefused(const std::string& file, std::string_view prefix) {
    Pass p = RunPass(Resources(file), true);
    ASSERT_TRUE(p.Error()) << file;
    EXPECT_EQ(p.Refusal().rfind(prefix, 0), 0u) << file << ": " << p.Error().Message();
    EXPECT_TRUE(p.Lines("SQL: ").empty()) << file;
    EXPECT_TRUE(Changes(p).empty()) << file;
  }

  // ExpectRefused for a resource of type with body, under each id.
  void ExpectRefusedAs(const char* type, std::initializer_list<const char*> ids, const std::string& body,
                       std::string_view prefix) {
    for (const char* id : ids) ExpectRefused(base::Sprintf("resource \"%s\" \"%s\" {\n%s\n}", type, id, body), prefix);
  }

  // Three passes over the file find one difference (its message line
  // containing part is want) and apply runs exactly statements; the retest
  // is clean.
  Passes ExpectOnly(std::string_view file, std::string_view part, const std::string& want, const Texts& statements) {
    Passes p = RunPasses(file);
    EXPECT_EQ(p.test.Lines(part), Texts{host() + want});
    EXPECT_FALSE(p.apply.Error()) << p.apply.Error().Message();
    EXPECT_EQ(p.apply.Statements(), statements);
    EXPECT_FALSE(p.retest.Dirty()) << p.retest.log;
    return p;
  }

  std::string host() const { return "[" + server_->InstanceName + "] "; }

  // The texts the simulator received that change something: the Agent
  // change procedures and the transaction framing, in order.
  static Texts Changes(const Pass& p) {
    Texts out;
    for (const auto& e : p.journal) {
      if (e.kind == "login") continue;
      for (const char* part : {"sp_add_", "sp_update_", "sp_delete_", "sp_set_", "TRANSACTION"})
        if (e.text.find(part) != std::string::npos && e.text.rfind("IF @@TRANCOUNT", 0) != 0) {
          out.push_back(e.text);
          break;
        }
    }
    return out;
  }

  std::unique_ptr<sim::Server> azure_sim_;
  std::unique_ptr<ormo::Server> azure_;
};

}  // namespace tessaro::vorn::testing
