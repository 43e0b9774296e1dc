#pragma once
// The handler runner on the simulator's Agent state (tests/sim/states/
// agent.json): operators DBA Team, zeta, alpha, night pager, Beta; jobs
// nightly, bare, undescribed, twice, orphan; alerts "Severity 17" and bare;
// history limits 1000 in all and 100 per job.

#include <memory>
#include <string>

#include "sim/test/fixture.h"
#include "vorn/handler_runner.h"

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
