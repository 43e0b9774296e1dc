#pragma once
// A simulator holding tests/sim/states/catalog.json and a server handle on
// it, for the catalog readers' tests.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/format.h"
#include "ormo/server.h"
#include "sim/test/fixture.h"

namespace tessaro::ormo::testing {

class CatalogSim : public ::testing::Test {
 protected:
  static sim::State CatalogState() {
    auto st = sim::State::Load(sim::test::SourcePath("tests/sim/states/catalog.json"));
    EXPECT_TRUE(st) << (st ? "" : st.error().Message());
    return st ? std::move(*st) : sim::State();
  }

  void SetUp() override { Start(CatalogState()); }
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

  // The catalog state with one server property changed.
  static sim::State StateWith(const char* property, sim::Json value) {
    sim::State st = CatalogState();
    st.doc()["properties"][property] = std::move(value);
    return st;
  }

  const Server& srv() const { return *server_; }

  // The journal entries answered by the recogniser of that name.
  std::vector<sim::JournalEntry> Answered(std::string_view recogniser) const {
    std::vector<sim::JournalEntry> out;
    for (auto& e : sim_->journal().Entries())
      if (e.recogniser == recogniser) out.push_back(e);
    return out;
  }

  // True when some request ran with that database current.
  bool RanIn(std::string_view database) const {
    for (auto& e : sim_->journal().Entries())
      if (e.kind != "login" && e.database == database) return true;
    return false;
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
