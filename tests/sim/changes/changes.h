#pragma once
// A simulator holding tests/sim/states/catalog.json and a server handle on
// it: change statements run through the handle, the readers read back.

#include <string>
#include <vector>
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

/// One statement of a refusal table, the database it runs in, the error the
/// server answers and a part of its words (nothing is checked for a
/// statement that must be taken).
struct Case {
  std::string sql;
  std::string database;
  int number;
  std::string message;
};

/// Runs tables of statements a server refuses, and of their valid twins.
class RefusalTable : public Changes {
 protected:
  // Runs every case, then all of them again: the second time leaves the
  // state as the first left it (which may have filled in what the state
  // derives, such as fixed roles).
  void RefuseAll(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.sql);
      EXPECT_NE(Refused(c.sql, c.number, c.database).find(c.message), std::string::npos);
    }
    std::string before = sim_->WithState([](State& s) { return s.doc().dump(); });
    for (const auto& c : cases) EXPECT_TRUE(Run(c.sql, c.database)) << c.sql;
    EXPECT_EQ(sim_->WithState([](State& s) { return s.doc().dump(); }), before);
  }
  void TakeAll(const std::vector<Case>& cases) {
    for (const auto& c : cases) EXPECT_FALSE(Run(c.sql, c.database)) << c.sql;
  }
};

}  // namespace tessaro::sim::test
