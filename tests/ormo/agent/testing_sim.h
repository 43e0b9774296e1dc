#pragma once
// A simulator holding tests/sim/states/agent.json and a server handle on it,
// for the Agent readers' tests.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/format.h"
#include "ormo/server.h"
#include "sim/test/fixture.h"

namespace tessaro::ormo::agent::testing {

class AgentSim : public ::testing::Test {
 protected:
  static sim::State AgentState() {
    auto st = sim::State::Load(sim::test::SourcePath("tests/sim/states/agent.json"));
    EXPECT_TRUE(st) << (st ? "" : st.error().Message());
    return st ? std::move(*st) : sim::State();
  }

  void SetUp() override { Start(AgentState()); }
  void TearDown() override {
    if (server_) server_->Close();
  }

  // Starts the simulator on state and opens a handle on it in database.
  void Start(sim::State state, std::string database = "") {
    sim_ = sim::test::StartServer(std::move(state));
    ASSERT_NE(sim_, nullptr);
    conhelm::Connection c;
    c.FQDN = base::Sprintf("127.0.0.1,%d", sim_->port());
    c.User = "sa";
    c.Password = "Simulat0r!";
    c.Database = std::move(database);
    auto h = NewServerCxn(c);
    ASSERT_FALSE(h.err) << h.err.Message();
    server_ = std::make_unique<Server>(std::move(h.value));
  }

  // The journal entries answered by the recogniser of that name.
  std::vector<sim::JournalEntry> Answered(std::string_view recogniser) const {
    std::vector<sim::JournalEntry> out;
    for (auto& e : sim_->journal().Entries()) {
      if (e.recogniser == recogniser) out.push_back(e);
    }
    return out;
  }

  // The value of the request's parameter of that name (NULL when absent).
  static sim::Value Param(const sim::JournalEntry& e, std::string_view name) {
    for (const auto& p : e.params) {
      if (p.name == name) return p.value;
    }
    return sim::Value::Null();
  }

  // True when a request reached an msdb table or procedure.
  bool AskedMsdb() const {
    for (auto& e : sim_->journal().Entries()) {
      if (e.recogniser.starts_with("agent.")) return true;
    }
    return false;
  }

  void Fail(std::string recogniser, std::string message = "injected fault") {
    sim::Fault f;
    f.recogniser = std::move(recogniser);
    f.message = std::move(message);
    sim_->faults().Add(f);
  }

  std::unique_ptr<sim::Server> sim_;
  std::unique_ptr<Server> server_;
};

}  // namespace tessaro::ormo::agent::testing
