// The simulator's look-ups by name in a large state: FindLogin, and the
// databases.get query (a database by name, its owner's SID and the login of
// that SID), each scanned (as while a statement that changes the state runs)
// and through the state's indexes (as while a query runs). Names looked up
// are present and absent in turn.
#include <benchmark/benchmark.h>

#include <optional>

#include "base/format.h"
#include "sim/registry.h"

namespace tessaro::sim {
namespace {

// n logins and n databases, database i owned by login i.
State largeState(int n) {
  Json logins = Json::array({Json{{"name", "sa"}, {"sysadmin", true}}});
  Json dbs = Json::array();
  for (int i = 0; i < n; ++i) {
    logins.push_back(Json{{"name", base::Sprintf("login_%d", i)}, {"type", "sql"}});
    dbs.push_back(Json{{"name", base::Sprintf("db_%d", i)}, {"owner", base::Sprintf("LOGIN_%d", i)}});
  }
  return State(Json{{"logins", std::move(logins)}, {"databases", std::move(dbs)}});
}

// The name looked up in round i: present in even rounds, absent in odd ones.
std::string nameOf(const char* prefix, int64_t round, int n) {
  return base::Sprintf(round % 2 ? "%s_missing_%d" : "%s_%d", prefix, static_cast<int>(round / 2 % n));
}

void BM_FindLogin(benchmark::State& bs) {
  int n = static_cast<int>(bs.range(0));
  State s = largeState(n);
  std::optional<State::Reading> reading;
  if (bs.range(1)) reading.emplace(s);
  int64_t round = 0;
  for (auto _ : bs) benchmark::DoNotOptimize(s.FindLogin(nameOf("LOGIN", round++, n)));
}
BENCHMARK(BM_FindLogin)->ArgsProduct({{1000, 10000}, {0, 1}})->ArgNames({"logins", "indexed"});

void BM_DatabasesGet(benchmark::State& bs) {
  int n = static_cast<int>(bs.range(0));
  State s = largeState(n);
  std::string text = "SELECT db.database_id, db.[name], db.owner_sid, "
                     "COALESCE(SUSER_SNAME(db.owner_sid), '*** Unknown Account ***') AS owner_name, "
                     "db.[compatibility_level], db.[is_read_committed_snapshot_on], db.[recovery_model_desc], "
                     "db.[page_verify_option_desc], CAST(CASE WHEN db.is_read_only = 1 THEN 0 "
                     "WHEN DATABASEPROPERTYEX(db.[name], 'Updateability') = 'READ_ONLY' THEN 0 "
                     "WHEN db.[state] <> 0 THEN 0 ELSE 1 END AS BIT) AS writable FROM sys.databases db "
                     "WHERE source_database_id IS NULL AND db.[name] = @p1";
  auto found = Registry::Global().FindStatement(text);
  if (!found) {
    bs.SkipWithError("databases.get not recognised");
    return;
  }
  Session session;
  session.login = "sa";
  session.database = "master";
  std::optional<State::Reading> reading;
  if (bs.range(1)) reading.emplace(s);
  int64_t round = 0;
  for (auto _ : bs) {
    std::vector<Param> params = {Param{"@p1", "nvarchar", Value::Text(nameOf("db", round++, n))}};
    Reply reply;
    Call c{s, session, text, found->captures, params, reply};
    found->recogniser->handler(c);
    benchmark::DoNotOptimize(reply.items.size());
  }
}
BENCHMARK(BM_DatabasesGet)->ArgsProduct({{1000, 10000}, {0, 1}})->ArgNames({"resources", "indexed"});

}  // namespace
}  // namespace tessaro::sim

BENCHMARK_MAIN();
