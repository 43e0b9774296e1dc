#pragma once
// A simulator holding tests/sim/states/catalog.json and a server handle on
// it: change statements run through the handle, the readers read back.

#include <string>
#include <string_view>

#include "ormo/handle_sim.h"

namespace tessaro::sim::test {

class Changes : public ormo::testing::HandleSim {
 protected:
  void SetUp() override { Start(LoadState("catalog.json")); }

  // Runs one statement through the handle in database.
  base::Error Run(std::string_view sql, std::string_view database = "master") {
    return server_->Execute(database, sql);
  }

  // The error number of the last request that failed (0 when none did).
  int LastError() const {
    int number = 0;
    for (const auto& e : sim_->journal().Entries())
      if (e.outcome == "error") number = e.error;
    return number;
  }

  // Runs a statement that must fail with the error number; the message.
  std::string Refused(std::string_view sql, int number, std::string_view database = "master") {
    base::Error err = Run(sql, database);
    EXPECT_TRUE(err) << sql;
    EXPECT_EQ(LastError(), number) << sql << ": " << (err ? err.Message() : "");
    return err ? err.Message() : "";
  }

  const ormo::Server& srv() const { return *server_; }
};

}  // namespace tessaro::sim::test
