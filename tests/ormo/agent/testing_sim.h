#pragma once
// A simulator holding tests/sim/states/agent.json and a server handle on it,
// for the Agent readers' tests.

#include <string_view>

#include "ormo/handle_sim.h"

namespace tessaro::ormo::agent::testing {

class AgentSim : public ormo::testing::HandleSim {
 protected:
  static sim::State AgentState() { return LoadState("agent.json"); }

  void SetUp() override { Start(AgentState()); }

  // True when a request reached an msdb table or procedure.
  bool AskedMsdb() const {
    for (auto& e : sim_->journal().Entries()) {
      if (e.recogniser.starts_with("agent.")) return true;
    }
    return false;
  }
};

}  // namespace tessaro::ormo::agent::testing
