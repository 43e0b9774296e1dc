#pragma once
// A simulator holding tests/sim/states/catalog.json and a server handle on
// it, for the catalog readers' tests.

#include <string_view>

#include "ormo/handle_sim.h"

namespace tessaro::ormo::testing {

class CatalogSim : public HandleSim {
 protected:
  static sim::State CatalogState() { return LoadState("catalog.json"); }

  void SetUp() override { Start(CatalogState()); }

  // The catalog state with one server property changed.
  static sim::State StateWith(const char* property, sim::Json value) {
    sim::State st = CatalogState();
    st.doc()["properties"][property] = std::move(value);
    return st;
  }

  const Server& srv() const { return *server_; }

  // True when some request ran with that database current.
  bool RanIn(std::string_view database) const {
    for (auto& e : sim_->journal().Entries())
      if (e.kind != "login" && e.database == database) return true;
    return false;
  }
};

}  // namespace tessaro::ormo::testing
