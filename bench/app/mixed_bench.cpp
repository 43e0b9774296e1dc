// tessaro test against the simulator with mixed resources: logins (SQL and
// Windows), databases, database users, configuration options, Agent jobs,
// server and database permissions and role members, present and absent,
// with a share of what they name already on the server so that reads find
// rows and compare them. Reports, per resource, the simulator's requests,
// the new connections (login entries of its journal) and the wall time; and
// 32 targets with --parallel against the slowest of them run alone. And
// apply --confirm on the same mix: the requests per change it made (a
// statement on record in the audit), then whether a test pass after it
// still finds a difference.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "base/format.h"
#include "pkg/audit/read.h"
#include "platform/process.h"
#include "setting.h"

namespace tessaro {
namespace {

// Configuration options the simulator knows. An option is one resource
// however often it is named, so the first resources of the kind set these
// and later ones are logins instead.
const char* const kOptions[] = {"cost threshold for parallelism", "max degree of parallelism",
                                "backup compression default", "optimize for ad hoc workloads",
                                "remote admin connections"};
constexpr int kOptionCount = sizeof(kOptions) / sizeof(kOptions[0]);

// The kinds of resources, in turn.
constexpr int kKinds = 10;

// What the simulator's state holds of the objects the resources name.
struct Held {
  sim::Json logins = sim::Json::array();
  sim::Json databases = sim::Json::array();
  sim::Json users = sim::Json::array();        // of Sales
  sim::Json permissions = sim::Json::array();  // of Sales
  sim::Json readers = sim::Json::array();      // members of Sales's role bench_readers

  // Adds it all to a state: Sales keeps dbo and guest beside the new users.
  void Seed(sim::State& s) const {
    for (const auto& l : logins) s.doc()["logins"].push_back(l);
    for (const auto& d : databases) s.doc()["databases"].push_back(d);
    sim::Json* sales = s.FindDatabase("Sales");
    sim::Json all = sim::Json::array({{{"name", "dbo"}, {"principal_id", 1}, {"default_schema", "dbo"}},
                                      {{"name", "guest"}, {"principal_id", 2}, {"default_schema", "guest"},
                                       {"connect", nullptr}}});
    for (const auto& u : users) all.push_back(u);
    (*sales)["users"] = std::move(all);
    (*sales)["permissions"] = permissions;
    (*sales)["roles"] = sim::Json::array({{{"name", "bench_readers"}, {"owner", "dbo"}, {"members", readers}}});
  }
};

// The defaults file of n mixed resources, and in held what the server has
// of them. The kinds come in turn; a kind's resources are present in even
// rounds and absent in odd ones, and the server holds the objects of two
// rounds in every four, so each kind is present and absent, found and not.
std::string mixedResources(int n, Held& held) {
  std::string s;
  auto user = [&](const std::string& name) {
    held.users.push_back({{"name", name}, {"type", "sql"}, {"default_schema", "dbo"}});
  };
  auto sqlLogin = [](const std::string& name) {
    return sim::Json{{"name", name}, {"type", "sql"}, {"password", "Bench#2024"}};
  };
  for (int i = 0; i < n; ++i) {
    int round = i / kKinds;
    const char* ensure = round % 2 ? "absent" : "present";
    bool found = (round / 2) % 2 == 0;
    switch (i % kKinds) {
      case 0:
        s += base::Sprintf("resource \"login\" \"SIMDOM\\\\bench_%d\" {\n  ensure = \"%s\"\n}\n", i, ensure);
        if (found) held.logins.push_back({{"name", base::Sprintf("SIMDOM\\bench_%d", i)}, {"type", "windows"}});
        break;
      case 1:
        s += base::Sprintf("resource \"database\" \"bench_db_%d\" {\n  ensure = \"%s\"\n  owner = \"sa\"\n}\n", i, ensure);
        if (found)
          held.databases.push_back(
              {{"name", base::Sprintf("bench_db_%d", i)}, {"state", "ONLINE"}, {"read_only", false}, {"owner", "sa"}});
        break;
      case 2:
        s += base::Sprintf(
            "resource \"database_user\" \"sales_u%d\" {\n  database = \"Sales\"\n  user = \"bench_user_%d\"\n"
            "  ensure = \"%s\"\n%s}\n",
            i, i, ensure, round % 2 ? "" : "  default_schema = \"dbo\"\n");
        if (found) user(base::Sprintf("bench_user_%d", i));
        // The login a new user maps to: a user without one could never be
        // created, and the check before sending refuses it.
        held.logins.push_back(sqlLogin(base::Sprintf("bench_user_%d", i)));
        break;
      case 3:
        if (round % 2)
          s += base::Sprintf("resource \"login\" \"bench_sql_%d\" {\n  ensure = \"absent\"\n}\n", i);
        else
          s += base::Sprintf(
              "resource \"login\" \"bench_sql_%d\" {\n  tessaro_credential = \"sim-sa\"\n  check_policy = true\n"
              "  default_database = \"master\"\n}\n",
              i);
        if (found) held.logins.push_back(sqlLogin(base::Sprintf("bench_sql_%d", i)));
        break;
      case 4:
        if (round < kOptionCount) {
          s += base::Sprintf("resource \"configuration\" \"%s\" {\n  value = %d\n}\n", kOptions[round], round % 2);
        } else {
          s += base::Sprintf("resource \"login\" \"SIMDOM\\\\other_%d\" {\n  ensure = \"%s\"\n}\n", i, ensure);
          if (found) held.logins.push_back({{"name", base::Sprintf("SIMDOM\\other_%d", i)}, {"type", "windows"}});
        }
        break;
      case 5:
        s += base::Sprintf("resource \"agent_job\" \"bench_job_%d\" {\n  ensure = \"%s\"\n  owner = \"sa\"\n}\n", i, ensure);
        break;
      case 6: {
        // The grantee is always there; the permission in a share.
        s += base::Sprintf(
            "resource \"server_permission\" \"bench_vss_%d\" {\n  login = \"bench_grantee_%d\"\n"
            "  permission = \"VIEW SERVER STATE\"\n  ensure = \"%s\"\n}\n",
            i, i, ensure);
        sim::Json perms = sim::Json::array({{{"permission", "CONNECT SQL"}, {"state", "G"}}});
        if (found) perms.push_back({{"permission", "VIEW SERVER STATE"}, {"state", "G"}});
        held.logins.push_back(sqlLogin(base::Sprintf("bench_grantee_%d", i)));
        held.logins.back()["permissions"] = std::move(perms);
        break;
      }
      case 7:
        s += base::Sprintf(
            "resource \"server_role_member\" \"bench_dbc_%d\" {\n  login = \"bench_member_%d\"\n"
            "  role = \"dbcreator\"\n  ensure = \"%s\"\n}\n",
            i, i, ensure);
        held.logins.push_back(sqlLogin(base::Sprintf("bench_member_%d", i)));
        held.logins.back()["roles"] = found ? sim::Json::array({"dbcreator"}) : sim::Json::array();
        break;
      case 8:
        s += base::Sprintf(
            "resource \"database_permission\" \"sales_showplan_%d\" {\n  database = \"Sales\"\n"
            "  user = \"bench_grantee_user_%d\"\n  permission = \"SHOWPLAN\"\n  ensure = \"%s\"\n}\n",
            i, i, ensure);
        user(base::Sprintf("bench_grantee_user_%d", i));
        if (found)
          held.permissions.push_back({{"class", "DATABASE"}, {"permission", "SHOWPLAN"},
                                      {"grantee", base::Sprintf("bench_grantee_user_%d", i)}, {"state", "G"}});
        break;
      default:
        s += base::Sprintf(
            "resource \"database_role_member\" \"sales_readers_%d\" {\n  database = \"Sales\"\n"
            "  user = \"bench_reader_%d\"\n  role = \"bench_readers\"\n  ensure = \"%s\"\n}\n",
            i, i, ensure);
        user(base::Sprintf("bench_reader_%d", i));
        if (found) held.readers.push_back(base::Sprintf("bench_reader_%d", i));
    }
  }
  return s;
}

// A setting of targets on the mix of n resources.
std::unique_ptr<bench::Setting> mixedSetting(int targets, int n) {
  Held held;
  std::string defaults = mixedResources(n, held);
  return std::make_unique<bench::Setting>(targets, defaults, [&held](sim::State& s) { held.Seed(s); });
}

// One `tessaro test` run; its wall time in seconds, or a negative value
// when it failed.
double runOnce(const std::vector<std::string>& args) {
  auto sink = [](std::string_view) { return base::Error(); };
  auto start = std::chrono::steady_clock::now();
  auto o = platform::RunCommand({TESSARO_EXE, args, {}}, sink, sink);
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return o && o->exit_status == 0 ? s : -1;
}

// One run's exit status and its output (standard output and error, where
// the log goes), or a status of -1 when it could not be started.
struct Run {
  int status = -1;
  std::string out;
};
Run runOutput(const std::vector<std::string>& args) {
  Run r;
  auto out = [&r](std::string_view s) {
    r.out += s;
    return base::Error();
  };
  auto o = platform::RunCommand({TESSARO_EXE, args, {}}, out, out);
  if (o) r.status = o->exit_status;
  return r;
}

// The lines of a test pass's output that report a difference ("... is
// absent; should be PRESENT").
int differences(const std::string& out) {
  int n = 0;
  for (std::size_t at = out.find("; should be "); at != std::string::npos; at = out.find("; should be ", at + 1)) ++n;
  return n;
}

void BM_MixedApply(benchmark::State& state) {
  int resources = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto s = mixedSetting(1, resources);
    Run first = runOutput({"test"});
    auto before = s->Journal();
    state.ResumeTiming();
    Run apply = runOutput({"apply", "--confirm"});
    state.PauseTiming();
    auto after = s->Journal();
    if (apply.status != 0) state.SkipWithError(("tessaro apply failed:\n" + apply.out).c_str());
    auto events = audit::GetEvents(s->Dir().string());
    double changes = 0, failed = 0;
    if (events)
      for (const auto& e : *events)
        if (!e.Command.empty()) (e.Level.empty() ? changes : failed) += 1;
    Run again = runOutput({"test"});
    state.counters["changes"] = changes;
    state.counters["failed_statements"] = failed;
    state.counters["requests"] = static_cast<double>(after.requests - before.requests);
    state.counters["statements"] = static_cast<double>(after.statements - before.statements);
    state.counters["connections"] = static_cast<double>(after.connections - before.connections);
    state.counters["requests_per_change"] = changes > 0 ? static_cast<double>(after.requests - before.requests) / changes : 0;
    state.counters["differences_before"] = first.status == 0 ? differences(first.out) : -1;
    state.counters["left_after"] = again.status == 0 ? differences(again.out) : -1;
    state.ResumeTiming();
  }
}
BENCHMARK(BM_MixedApply)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_MixedOneTarget(benchmark::State& state) {
  int resources = static_cast<int>(state.range(0));
  auto s = mixedSetting(1, resources);
  auto before = s->Journal();
  double wall = 0;
  for (auto _ : state) {
    double t = runOnce({"test"});
    if (t < 0) state.SkipWithError("tessaro test failed");
    wall += t;
  }
  auto after = s->Journal();
  double runs = static_cast<double>(state.iterations()) * resources;
  state.counters["requests_per_resource"] = static_cast<double>(after.requests - before.requests) / runs;
  state.counters["requests"] = static_cast<double>(after.requests - before.requests) / state.iterations();
  state.counters["connections"] = static_cast<double>(after.connections - before.connections) / state.iterations();
  state.counters["connections_per_resource"] = static_cast<double>(after.connections - before.connections) / runs;
  state.counters["us_per_resource"] = wall * 1e6 / runs;
}
BENCHMARK(BM_MixedOneTarget)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// n database-scoped resources (users, database permissions, role members)
// spread over `databases` databases, in turn, each kind present and absent,
// found and not, as mixedResources has them; in dbs and logins what the
// server holds of them.
std::string spreadResources(int n, int databases, sim::Json& dbs, sim::Json& logins) {
  for (int d = 0; d < databases; ++d)
    dbs.push_back({{"name", base::Sprintf("bench_sdb_%d", d)}, {"state", "ONLINE"}, {"read_only", false},
                   {"owner", "sa"},
                   {"users", sim::Json::array({{{"name", "dbo"}, {"principal_id", 1}, {"default_schema", "dbo"}},
                                               {{"name", "guest"}, {"principal_id", 2}, {"default_schema", "guest"},
                                                {"connect", nullptr}}})},
                   {"permissions", sim::Json::array()},
                   {"roles", sim::Json::array({{{"name", "bench_readers"}, {"owner", "dbo"}, {"members", sim::Json::array()}}})}});
  std::string s;
  for (int i = 0; i < n; ++i) {
    int round = i / 3;
    sim::Json& db = dbs[round % databases];
    std::string name = db["name"].get<std::string>();
    const char* ensure = round % 2 ? "absent" : "present";
    bool found = (round / 2) % 2 == 0;
    auto user = [&](const std::string& u) { db["users"].push_back({{"name", u}, {"type", "sql"}, {"default_schema", "dbo"}}); };
    switch (i % 3) {
      case 0:
        s += base::Sprintf("resource \"database_user\" \"spread_u%d\" {\n  database = \"%s\"\n  user = \"bench_user_%d\"\n"
                           "  ensure = \"%s\"\n}\n", i, name, i, ensure);
        logins.push_back({{"name", base::Sprintf("bench_user_%d", i)}, {"type", "sql"}, {"password", "Bench#2024"}});
        if (found) user(base::Sprintf("bench_user_%d", i));
        break;
      case 1:
        s += base::Sprintf("resource \"database_permission\" \"spread_showplan_%d\" {\n  database = \"%s\"\n"
                           "  user = \"bench_grantee_user_%d\"\n  permission = \"SHOWPLAN\"\n  ensure = \"%s\"\n}\n",
                           i, name, i, ensure);
        user(base::Sprintf("bench_grantee_user_%d", i));
        if (found)
          db["permissions"].push_back({{"class", "DATABASE"}, {"permission", "SHOWPLAN"},
                                       {"grantee", base::Sprintf("bench_grantee_user_%d", i)}, {"state", "G"}});
        break;
      default:
        s += base::Sprintf("resource \"database_role_member\" \"spread_readers_%d\" {\n  database = \"%s\"\n"
                           "  user = \"bench_reader_%d\"\n  role = \"bench_readers\"\n  ensure = \"%s\"\n}\n",
                           i, name, i, ensure);
        user(base::Sprintf("bench_reader_%d", i));
        if (found) db["roles"][0]["members"].push_back(base::Sprintf("bench_reader_%d", i));
    }
  }
  return s;
}

// One target whose database-scoped resources are spread over many
// databases: the connections and requests of `tessaro test` per target.
void BM_SpreadDatabasesOneTarget(benchmark::State& state) {
  int resources = static_cast<int>(state.range(0)), databases = static_cast<int>(state.range(1));
  sim::Json dbs = sim::Json::array(), logins = sim::Json::array();
  std::string defaults = spreadResources(resources, databases, dbs, logins);
  bench::Setting s(1, defaults, [&](sim::State& st) {
    for (const auto& d : dbs) st.doc()["databases"].push_back(d);
    for (const auto& l : logins) st.doc()["logins"].push_back(l);
  });
  auto before = s.Journal();
  for (auto _ : state)
    if (runOnce({"test"}) < 0) state.SkipWithError("tessaro test failed");
  auto after = s.Journal();
  double runs = static_cast<double>(state.iterations());
  state.counters["connections_per_target"] = static_cast<double>(after.connections - before.connections) / runs;
  state.counters["requests_per_target"] = static_cast<double>(after.requests - before.requests) / runs;
}
BENCHMARK(BM_SpreadDatabasesOneTarget)->Args({10000, 88})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// 32 targets with --parallel; slowest_single_s is the slowest of the 32 run
// alone (--target), ratio the parallel run's wall time over it.
void BM_Mixed32TargetsParallel(benchmark::State& state) {
  int resources = static_cast<int>(state.range(0));
  auto s = mixedSetting(32, resources);
  double slowest = 0;
  for (int i = 0; i < 32; ++i) slowest = std::max(slowest, runOnce({"test", "--target", base::Sprintf("t%d", i)}));
  double wall = 0;
  for (auto _ : state) {
    double t = runOnce({"test", "--parallel"});
    if (t < 0 || slowest < 0) state.SkipWithError("tessaro test failed");
    wall += t;
  }
  wall /= static_cast<double>(state.iterations());
  state.counters["slowest_single_s"] = slowest;
  state.counters["parallel_s"] = wall;
  state.counters["ratio"] = slowest > 0 ? wall / slowest : 0;
}
BENCHMARK(BM_Mixed32TargetsParallel)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace tessaro

BENCHMARK_MAIN();
