// tessaro test against the simulator, as a user runs it: wall time per run,
// the child's CPU time and the simulator's requests per resource.
#include <sys/resource.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "base/format.h"
#include "platform/process.h"
#include "setting.h"

namespace tessaro {
namespace {

// `resources` login resources per target, every one absent: one catalog
// read, no change.
std::string absentLogins(int resources) {
  std::string s;
  for (int i = 0; i < resources; ++i) s += base::Sprintf("resource \"login\" \"bench_%d\" {\n  ensure = \"absent\"\n}\n", i);
  return s;
}

// Sums the user and system CPU time of every child this process has waited for; the figure only
// grows, so callers take differences. For example, 1.2 s user plus 0.5 s system gives 1.7.
double ChildCPUSeconds() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void Run(benchmark::State& state, int targets, int resources, std::vector<std::string> flags) {
  bench::Setting s(targets, absentLogins(resources));
  std::vector<std::string> args{"test"};
  args.insert(args.end(), flags.begin(), flags.end());
  // Throws away the child's standard output and error and reports no error for them.
  auto sink = [](std::string_view) { return base::Error(); };
  // The baselines are taken before the loop because child CPU time also includes earlier
  // benchmarks.
  double cpu = ChildCPUSeconds();
  size_t before = s.Journal().requests + s.Journal().connections;
  for (auto _ : state) {
    auto o = platform::RunCommand({TESSARO_EXE, args, {}}, sink, sink);
    if (!o || o->exit_status != 0) state.SkipWithError("tessaro test failed");
  }
  double runs = static_cast<double>(state.iterations());
  state.counters["child_cpu_s"] = (ChildCPUSeconds() - cpu) / runs;
  // Connections are counted along with requests. For example, 2 runs on 8 targets with 20
  // resources, making 480 requests and connections in all, give 480 / 2 / 160 = 1.5.
  state.counters["requests_per_resource"] =
      static_cast<double>(s.Journal().requests + s.Journal().connections - before) / runs / (static_cast<double>(targets) * resources);
}

void BM_OneTarget(benchmark::State& state) { Run(state, 1, static_cast<int>(state.range(0)), {}); }
BENCHMARK(BM_OneTarget)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EightTargetsSerial(benchmark::State& state) { Run(state, 8, 20, {}); }
BENCHMARK(BM_EightTargetsSerial)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EightTargetsParallel(benchmark::State& state) { Run(state, 8, 20, {"--parallel"}); }
BENCHMARK(BM_EightTargetsParallel)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tessaro

BENCHMARK_MAIN();
