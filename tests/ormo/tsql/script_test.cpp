/*
 * Tests ScriptArray and Script against FakeServer, an Executor that records each statement with
 * how it ran ("pool" through a PoolExec from OpenDB, or "execute" directly) and fails the
 * statements and databases named in its sets. The list operations run scripts in order, mark each
 * one Executed with its Error, and stop at the first failure, while a pool that cannot open marks
 * nothing. A lone Script's Apply runs in its own database and leaves its fields untouched. Each
 * returned error carries a prefix naming the operation that failed.
 */
#include "ormo/tsql/script.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tessaro::ormo::tsql {
namespace {

// A server that records what ran where and fails the statements and pools
// it is told to.
class FakeServer : public Executor {
 public:
  // One recorded statement; the defaulted equality lets a test compare the whole runs vector at
  // once.
  struct Run {
    std::string how;  // "pool" or "execute"
    std::string database, statement;
    bool operator==(const Run&) const = default;
  };

  // Statement texts that Record fails with "syntax error", matched on the exact text.
  std::set<std::string> failing_statements;
  // Databases whose OpenDB fails with "login failed", checked after the name has already been
  // added to opened.
  std::set<std::string> failing_pools;
  std::vector<Run> runs;
  std::vector<std::string> opened;

  // An empty name is opened as "master"; the returned PoolExec captures the resolved name, so
  // every statement run through it is recorded under that database.
  base::Result<PoolExec> OpenDB(std::string_view database) override {
    std::string db = database.empty() ? "master" : std::string(database);
    opened.push_back(db);
    if (failing_pools.count(db)) return base::Fail(base::New("login failed"));
    return PoolExec([this, db](std::string_view stmt) { return Record("pool", db, stmt); });
  }

  // Execute records the database exactly as given, with no master default, which is why
  // ApplyBatch's expected database is empty.
  base::Error Execute(std::string_view database, std::string_view statement) override {
    return Record("execute", std::string(database), statement);
  }

 private:
  // The statement is recorded before the failure check, so a failing statement still appears in
  // runs.
  base::Error Record(std::string how, std::string db, std::string_view stmt) {
    runs.push_back({std::move(how), std::move(db), std::string(stmt)});
    if (failing_statements.count(std::string(stmt))) return base::New("syntax error");
    return {};
  }
};

// Scripts are added by text only; Add gives each one the master database, as the next test checks.
ScriptArray ThreeScripts() {
  ScriptArray scripts;
  scripts.Add("SELECT 1");
  scripts.Add("SELECT 2");
  scripts.Add("SELECT 3");
  return scripts;
}

TEST(ScriptArray, AddMakesMasterScriptsInOrder) {
  ScriptArray a = ThreeScripts();
  ScriptArray b;
  b.Scripts.push_back({.Database = "Sales", .Statement = "SELECT 4"});
  // AddScripts appends the other list's scripts after the existing ones and keeps their own
  // database.
  a.AddScripts(b);
  ASSERT_EQ(a.size(), 4u);
  EXPECT_EQ(a[0].Database, "master");
  EXPECT_EQ(a[0].Statement, "SELECT 1");
  EXPECT_FALSE(a[0].Executed);
  EXPECT_FALSE(a[0].Error);
  EXPECT_EQ(a[3].Database, "Sales");
  EXPECT_EQ(a[3].Statement, "SELECT 4");
}

// Every list operation on the same failing middle statement.
TEST(ScriptArray, FailureStopsTheListAndIsKeptOnItsScript) {
  // apply runs one list operation; how and database are what FakeServer must record, and message
  // is the prefixed error that operation returns.
  struct Case {
    std::string_view name;
    base::Error (*apply)(FakeServer&, ScriptArray&);
    std::string how, database, message;
  } cases[] = {
      {"Apply", [](FakeServer& s, ScriptArray& a) { return a.Apply(s); }, "pool", "master", "db.exec: syntax error"},
      {"ApplyDB", [](FakeServer& s, ScriptArray& a) { return a.ApplyDB(s, "Sales"); }, "pool", "Sales",
       "db.exec: syntax error"},
      {"ApplyBatch", [](FakeServer& s, ScriptArray& a) { return ApplyBatch(s, a); }, "execute", "",
       "s.execute: syntax error"},
  };
  for (const auto& c : cases) {
    FakeServer server;
    server.failing_statements = {"SELECT 2"};
    ScriptArray scripts = ThreeScripts();
    scripts[1].Database = "Other";  // the list's database wins over the script's
    base::Error err = c.apply(server, scripts);
    EXPECT_EQ(err.Message(), c.message) << c.name;
    // SELECT 2 fails, so the first two scripts are marked Executed, only the second keeps the
    // error, and SELECT 3 is never sent.
    EXPECT_TRUE(scripts[0].Executed) << c.name;
    EXPECT_FALSE(scripts[0].Error) << c.name;
    EXPECT_TRUE(scripts[1].Executed) << c.name;
    EXPECT_EQ(scripts[1].Error.Message(), c.message) << c.name;
    EXPECT_FALSE(scripts[2].Executed) << c.name;
    EXPECT_FALSE(scripts[2].Error) << c.name;
    EXPECT_EQ(server.runs,
              (std::vector<FakeServer::Run>{{c.how, c.database, "SELECT 1"}, {c.how, c.database, "SELECT 2"}}))
        << c.name;
  }
}

TEST(ScriptArray, AllSucceed) {
  FakeServer server;
  ScriptArray scripts = ThreeScripts();
  EXPECT_FALSE(scripts.ApplyDB(server, "Sales"));
  for (const auto& s : scripts) {
    EXPECT_TRUE(s.Executed);
    EXPECT_FALSE(s.Error);
  }
  // ApplyDB opens a single pool for the database and runs all three statements through it.
  EXPECT_EQ(server.opened, std::vector<std::string>{"Sales"});
  EXPECT_EQ(server.runs.size(), 3u);
}

// A pool that fails to open returns the prefixed login error before any statement runs, so no
// script is marked and runs stays empty; Apply and ApplyDB use different prefixes.
TEST(ScriptArray, PoolFailureMarksNothing) {
  struct Case {
    std::string_view database;  // empty: Apply on master
    std::string want;
  } cases[] = {
      {"", "srv.dbpool.open: login failed"},
      {"Sales", "serv.opendb: login failed"},
  };
  for (const auto& c : cases) {
    FakeServer server;
    server.failing_pools = {"master", "Sales"};
    ScriptArray scripts = ThreeScripts();
    // An empty database selects Apply, which opens master.
    base::Error err = c.database.empty() ? scripts.Apply(server) : scripts.ApplyDB(server, c.database);
    EXPECT_EQ(err.Message(), c.want);
    for (const auto& s : scripts) EXPECT_FALSE(s.Executed);
    EXPECT_TRUE(server.runs.empty());
  }
}

// Script::Apply works on a const script and leaves Executed and Error unset in every case; an
// empty Database opens master, and open and statement failures come back with their own prefixes.
TEST(Script, ApplyRunsInItsOwnDatabaseAndChangesNothing) {
  struct Case {
    std::string database;
    std::set<std::string> failing_pools, failing_statements;
    std::string opened, want;
  } cases[] = {
      {"Sales", {}, {}, "Sales", ""},
      {"", {}, {}, "master", ""},
      {"Sales", {"Sales"}, {}, "Sales", "srv.opendb: login failed"},
      {"Sales", {}, {"DROP TABLE t"}, "Sales", "cxn.exec: syntax error"},
  };
  for (const auto& c : cases) {
    FakeServer server;
    server.failing_pools = c.failing_pools;
    server.failing_statements = c.failing_statements;
    const Script script{.Database = c.database, .Statement = "DROP TABLE t"};
    EXPECT_EQ(script.Apply(server).Message(), c.want);
    EXPECT_EQ(server.opened, std::vector<std::string>{c.opened});
    EXPECT_FALSE(script.Executed);
    EXPECT_FALSE(script.Error);
  }
}

}  // namespace
}  // namespace tessaro::ormo::tsql
