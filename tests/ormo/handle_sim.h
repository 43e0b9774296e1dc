#pragma once
// A simulator started on a state and a server handle opened on it: the
// common ground of the readers' tests.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/format.h"
#include "ormo/server.h"
#include "sim/test/fixture.h"

namespace tessaro::ormo::testing {

class HandleSim : public ::testing::Test {
 protected:
  // The state in tests/sim/states/NAME.
  static sim::State LoadState(const char* name) {
    auto st = sim::State::Load(sim::test::SourcePath(std::string("tests/sim/states/") + name));
    EXPECT_TRUE(st) << (st ? "" : st.error().Message());
    return st ? std::move(*st) : sim::State();
  }

  void TearDown() override {
    if (server_) server_->Close();
  }

  // Starts the simulator on state and opens a handle on it in database.
  void Start(sim::State state, std::string database = "") {
    if (server_) server_->Close();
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
    for (auto& e : sim_->journal().Entries())
      if (e.recogniser == recogniser) out.push_back(e);
    return out;
  }

  // The value of the request's parameter of that name (NULL when absent).
  static sim::Value Param(const sim::JournalEntry& e, std::string_view name) {
    for (const auto& p : e.params)
      if (p.name == name) return p.value;
    return sim::Value::Null();
  }

  // Makes the recogniser answer an error from now on.
  void Fail(std::string recogniser, std::string message = "injected fault") {
    sim::Fault f;
    f.recogniser = std::move(recogniser);
    f.message = std::move(message);
    sim_->faults().Add(f);
  }

  std::unique_ptr<sim::Server> sim_;
  std::unique_ptr<Server> server_;
};

}  // namespace tessaro::ormo::testing
