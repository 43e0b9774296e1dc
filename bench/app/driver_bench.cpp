// tessaro test against the simulator, as a user runs it: wall time per run,
// the child's CPU time and the simulator's requests per resource.
#include <sys/resource.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/format.h"
#include "pkg/vault/local/local.h"
#include "platform/process.h"
#include "sim/server.h"

namespace tessaro {
namespace {

namespace fs = std::filesystem;

// A private folder with HOME and the vault inside, the working folder of
// the runs, and a configuration of `targets` targets with `resources` login
// resources each (every one absent: one catalog read, no change).
class Setting {
 public:
  Setting(int targets, int resources) {
    char tmpl[] = "/tmp/tessaro-bench-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    for (const char* d : {"home", "appdata", "config"}) fs::create_directories(dir_ / d);
    ::setenv("HOME", (dir_ / "home").c_str(), 1);
    ::setenv("LOCALAPPDATA", (dir_ / "appdata").c_str(), 1);
    (void)local::Open()->Set("sim-sa", "sa", "Simulat0r!");
    std::ofstream t(dir_ / "config/targets.hcl");
    // One simulator per target, as separate servers would be.
    for (int i = 0; i < targets; ++i) {
      auto state = sim::State::Load(SIM_STATE);
      servers_.push_back(std::move(*sim::Server::Start(std::move(*state))));
      t << base::Sprintf("target \"t%d\" {\n  fqdn = \"127.0.0.1,%d\"\n  tessaro_credential = \"sim-sa\"\n}\n", i,
                         servers_.back()->port());
    }
    std::ofstream d(dir_ / "config/defaults.hcl");
    for (int i = 0; i < resources; ++i) d << base::Sprintf("resource \"login\" \"bench_%d\" {\n  ensure = \"absent\"\n}\n", i);
    fs::current_path(dir_);
  }
  ~Setting() {
    for (auto& s : servers_) s->Stop();
    fs::current_path("/");
    fs::remove_all(dir_);
  }
  size_t Requests() const {
    size_t n = 0;
    for (const auto& s : servers_) n += s->journal().Entries().size();
    return n;
  }

 private:
  fs::path dir_;
  std::vector<std::unique_ptr<sim::Server>> servers_;
};

double ChildCPUSeconds() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void Run(benchmark::State& state, int targets, int resources, std::vector<std::string> flags) {
  Setting s(targets, resources);
  std::vector<std::string> args{"test"};
  args.insert(args.end(), flags.begin(), flags.end());
  auto sink = [](std::string_view) { return base::Error(); };
  double cpu = ChildCPUSeconds();
  size_t before = s.Requests();
  for (auto _ : state) {
    auto o = platform::RunCommand({TESSARO_EXE, args, {}}, sink, sink);
    if (!o || o->exit_status != 0) state.SkipWithError("tessaro test failed");
  }
  double runs = static_cast<double>(state.iterations());
  state.counters["child_cpu_s"] = (ChildCPUSeconds() - cpu) / runs;
  state.counters["requests_per_resource"] =
      static_cast<double>(s.Requests() - before) / runs / (static_cast<double>(targets) * resources);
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
