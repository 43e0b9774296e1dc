// tessaro test against the simulator with mixed resources: logins (SQL and
// Windows), databases, database users, configuration options and Agent
// jobs, present and absent. Reports, per resource, the simulator's requests, the
// new connections (login entries of its journal) and the wall time; and 32
// targets with --parallel against the slowest of them run alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "base/format.h"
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

// The defaults file of n mixed resources: kinds in turn, each kind present
// and absent in turn.
std::string mixedResources(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) {
    const char* ensure = (i / 6) % 2 ? "absent" : "present";
    switch (i % 6) {
      case 0:
        s += base::Sprintf("resource \"login\" \"SIMDOM\\\\bench_%d\" {\n  ensure = \"%s\"\n}\n", i, ensure);
        break;
      case 1:
        s += base::Sprintf("resource \"database\" \"bench_db_%d\" {\n  ensure = \"%s\"\n  owner = \"sa\"\n}\n", i, ensure);
        break;
      case 2:
        s += base::Sprintf(
            "resource \"database_user\" \"sales_u%d\" {\n  database = \"Sales\"\n  user = \"bench_user_%d\"\n"
            "  ensure = \"absent\"\n}\n",
            i, i);
        break;
      case 3:
        s += base::Sprintf("resource \"login\" \"bench_sql_%d\" {\n  ensure = \"absent\"\n}\n", i);
        break;
      case 4:
        if (i / 6 < kOptionCount)
          s += base::Sprintf("resource \"configuration\" \"%s\" {\n  value = %d\n}\n", kOptions[i / 6], i / 6 % 2);
        else
          s += base::Sprintf("resource \"login\" \"SIMDOM\\\\other_%d\" {\n  ensure = \"%s\"\n}\n", i, ensure);
        break;
      default:
        s += base::Sprintf("resource \"agent_job\" \"bench_job_%d\" {\n  ensure = \"%s\"\n  owner = \"sa\"\n}\n", i, ensure);
    }
  }
  return s;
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

void BM_MixedOneTarget(benchmark::State& state) {
  int resources = static_cast<int>(state.range(0));
  bench::Setting s(1, mixedResources(resources));
  auto before = s.Journal();
  double wall = 0;
  for (auto _ : state) {
    double t = runOnce({"test"});
    if (t < 0) state.SkipWithError("tessaro test failed");
    wall += t;
  }
  auto after = s.Journal();
  double runs = static_cast<double>(state.iterations()) * resources;
  state.counters["requests_per_resource"] = static_cast<double>(after.requests - before.requests) / runs;
  state.counters["connections_per_resource"] = static_cast<double>(after.connections - before.connections) / runs;
  state.counters["us_per_resource"] = wall * 1e6 / runs;
}
BENCHMARK(BM_MixedOneTarget)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// 32 targets with --parallel; slowest_single_s is the slowest of the 32 run
// alone (--target), ratio the parallel run's wall time over it.
void BM_Mixed32TargetsParallel(benchmark::State& state) {
  int resources = static_cast<int>(state.range(0));
  bench::Setting s(32, mixedResources(resources));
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
