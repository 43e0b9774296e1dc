// Look-ups through the state's indexes answer what a scan answers after
// every kind of change: an element added, dropped or renamed, a section
// replaced, a rollback.

#include <gtest/gtest.h>

#include <functional>

#include "sim/registry.h"
#include "sim/state.h"

namespace tessaro::sim::test {
namespace {

// "App" at 1 and "app" at 3 differ only by case, so a look-up of either name has two hits.
State logins() {
  return State(Json{{"logins", Json::array({Json{{"name", "sa"}}, Json{{"name", "App"}}, Json{{"name", "ops"}},
                                            Json{{"name", "app"}}})}});
}

// The positions FindAll gives for name, while reading and by a scan.
std::vector<size_t> both(State& s, std::string_view name, std::vector<size_t>* scanned) {
  Json& list = s.Section("logins", Json::array());
  *scanned = s.FindAll(list, name);
  // The first FindAll ran outside a Reading, by a scan; this one runs inside a Reading and uses
  // the index.
  State::Reading reading(s);
  return s.FindAll(list, name);
}

TEST(StateIndex, LookupsStayRightAfterChanges) {
  struct Case {
    const char* name;
    std::function<void(State&)> change;  // made between two indexed look-ups
    const char* lookup;
    std::vector<size_t> want;
  };
  auto list = [](State& s) -> Json& { return s.Section("logins", Json::array()); };
  // Each want lists positions after the change. For example, "dropped" erases "App" at 1, so "app"
  // moves from 3 to 2. "renamed to" adds a third match at 2.
  const Case cases[] = {
      {"no change, all in order", [](State&) {}, "APP", {1, 3}},
      {"trailing blanks ignored", [](State&) {}, "app  ", {1, 3}},
      {"added", [&](State& s) { list(s).push_back(Json{{"name", "new"}}); }, "NEW", {4}},
      {"dropped", [&](State& s) { list(s).erase(list(s).begin() + 1); }, "app", {2}},
      {"renamed away", [&](State& s) { list(s)[2]["name"] = "gone"; }, "ops", {}},
      {"renamed to", [&](State& s) { list(s)[2]["name"] = "APP"; }, "app", {1, 2, 3}},
      {"section replaced, same size",
       [&](State& s) { list(s) = Json::array({Json{{"name", "w"}}, Json{{"name", "x"}}, Json{{"name", "ops"}},
                                              Json{{"name", "z"}}}); },
       "ops", {2}},
      {"element without a name", [&](State& s) { list(s)[0].erase("name"); }, "sa", {}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    State s = logins();
    {
      // Look-ups inside this Reading build the index before the change, so each case tests whether
      // the index notices the change.
      State::Reading reading(s);
      ASSERT_EQ(s.FindAll(list(s), "ops"), std::vector<size_t>{2});  // builds the index
      ASSERT_TRUE(s.FindLogin("nobody") == nullptr);
    }
    tc.change(s);
    s.Changed();  // what the server does after a statement that is not a read
    std::vector<size_t> scanned;
    // both returns the indexed answer and fills scanned with the scan's answer; the two must agree
    // with each other and with want.
    EXPECT_EQ(both(s, tc.lookup, &scanned), tc.want);
    EXPECT_EQ(scanned, tc.want);
    State::Reading reading(s);
    Json* first = s.FindLogin(tc.lookup);
    // FindLogin returns the first match, as a pointer into the section itself.
    EXPECT_EQ(first, tc.want.empty() ? nullptr : &list(s)[tc.want.front()]);
    // The free FindByName scan must give the same element.
    EXPECT_EQ(first, FindByName(list(s), tc.lookup));
  }
}

// All of this happens inside one Reading with no Changed() call, so only the index's own checks
// can notice the changes.
TEST(StateIndex, SizeAndHitChecksCatchChangesWithinARead) {
  State s = logins();
  State::Reading reading(s);
  Json& list = s.Section("logins", Json::array());
  ASSERT_NE(s.FindLogin("ops"), nullptr);
  list.push_back(Json{{"name", "late"}});  // a size change rebuilds
  EXPECT_EQ(s.FindLogin("LATE"), &list[4]);
  list[4]["name"] = "later";  // a hit is checked against the element
  // The index still lists "late" at 4, but the element there is now named "later", so the hit is
  // rejected.
  EXPECT_EQ(s.FindLogin("late"), nullptr);
}

TEST(StateIndex, RollbackPutsTheIndexedDocumentBack) {
  State s = logins();
  // The push happens inside work 1, and RollbackWork(1) undoes it below.
  s.BeginWork(1);
  s.Section("logins", Json::array()).push_back(Json{{"name", "temp"}});
  {
    State::Reading reading(s);
    // Builds an index that contains "temp".
    ASSERT_NE(s.FindLogin("temp"), nullptr);
  }
  s.RollbackWork(1);
  State::Reading reading(s);
  EXPECT_EQ(s.FindLogin("temp"), nullptr);
  // After the rollback the index points into the restored document, where "ops" is still at 2.
  EXPECT_EQ(s.FindLogin("OPS"), &s.Section("logins", Json::array())[2]);
}

// A false result from OnlyReads is what leads the server to call Changed(), as in the test above.
TEST(StateIndex, QueriesAreReadsAndChangesAreNot) {
  EXPECT_TRUE(OnlyReads("SELECT [name] FROM sys.server_principals WHERE [name] = @p1"));
  EXPECT_TRUE(OnlyReads(";WITH CTE AS ( SELECT 1 AS x ) SELECT * FROM CTE"));
  // A function call and a quoted literal do not stop a SELECT from counting as a read.
  EXPECT_TRUE(OnlyReads("SELECT CASE WHEN DATABASEPROPERTYEX(db, 'Updateability') = 'READ_ONLY' THEN 0 END"));
  // SELECT INTO creates a table, so it is not a read.
  EXPECT_FALSE(OnlyReads("SELECT * INTO #t FROM sys.databases"));
  // Text after a semicolon is judged too, and the DELETE makes the whole batch a change.
  EXPECT_FALSE(OnlyReads("SELECT 1; DELETE FROM t"));
  EXPECT_FALSE(OnlyReads("DROP LOGIN {name:login}"));
  EXPECT_FALSE(OnlyReads("EXEC {any}"));
  // Starts with the letters of WITH but is not a WITH clause, so it is not a read.
  EXPECT_FALSE(OnlyReads("WITHOUT {any}"));
}

}  // namespace
}  // namespace tessaro::sim::test
