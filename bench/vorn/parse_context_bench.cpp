// Noting the databases a configuration creates: each addition checks the
// pending list and the server's databases, so n additions should cost n
// look-ups, not n² comparisons.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/format.h"
#include "base/utf8.h"
#include "vorn/config/parse_context.h"

namespace tessaro::vorn {
namespace {

std::vector<std::string> names(int64_t n, const char* pattern) {
  std::vector<std::string> out;
  for (int64_t i = 0; i < n; ++i) out.push_back(base::Sprintf(pattern, i));
  return out;
}

void AddConfiguredDatabases(benchmark::State& state) {
  auto onServer = names(state.range(0), "Server_%d");
  auto wanted = names(state.range(0), "Configured_%d");
  for (auto _ : state) {
    ParseContext ctx = NewParseContext();
    for (const auto& n : onServer) ctx.Databases.push_back(database{n, false});
    for (const auto& n : wanted) benchmark::DoNotOptimize(ctx.AddConfiguredDatabase(n));
    // A second mention of each, in another case, is refused.
    for (const auto& n : wanted) benchmark::DoNotOptimize(ctx.AddConfiguredDatabase(base::Upper(n)));
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(AddConfiguredDatabases)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
}  // namespace tessaro::vorn
