// Reading one large resource file: the HCL parser alone, and the whole read
// into finished resource blocks (defaults, URNs, validation).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "base/format.h"
#include "hcl/parser.h"
#include "vorn/config/resource_file.h"

namespace tessaro::vorn {
namespace {

// A file of n resource blocks of the usual kinds, about 120 bytes each.
const std::string& resourceFile(int n) {
  // The static is built once, on the first call, and the n of any later call is ignored, so both
  // benchmarks ask for the same 10000 blocks.
  static std::string src = [n] {
    std::string s = "tags = [\"bench\", \"big\"]\n\n";
    for (int i = 0; i < n; ++i) {
      // Cycling on i % 5 gives equal shares of the five kinds: 10000 blocks make 2000 of each.
      switch (i % 5) {
        case 0:
          s += base::Sprintf("resource \"login\" \"app_%d\" {\n  default_database = \"Sales\"\n  check_policy = true\n  roles = [\"dbcreator\"]\n}\n", i);
          break;
        case 1:
          s += base::Sprintf(
              "resource \"database_user\" \"u%d\" {\n  database = \"Sales\"\n  user = \"DOM\\user_%d\"\n"
              "  login = \"DOM\\user_%d\"\n}\n",
              i, i, i);
          break;
        case 2:
          s += base::Sprintf(
              "resource \"database_role_member\" \"m%d\" {\n  database = \"Sales\"\n  role = \"reader\"\n"
              "  user = \"u%d\"\n  # granted by the bench\n}\n",
              i, i);
          break;
        case 3:
          // For i = 23 this gives job nightly_2 with step_id 23 % 7 + 1 = 3, so step_id stays
          // within 1..7.
          s += base::Sprintf(
              "resource \"agent_job_step\" \"s%d\" {\n  job = \"nightly_%d\"\n  step_id = %d\n"
              "  command = \"EXEC dbo.load @batch = 5\"\n  depends_on = [\"/agent/job/nightly_%d\"]\n}\n",
              i, i / 10, i % 7 + 1, i / 10);
          break;
        default:
          s += base::Sprintf("resource \"database\" \"db_%d\" {\n  ensure = \"absent\"\n  name = \"Db_%d\"\n  owner = \"sa\"\n  recovery = \"FULL\"\n}\n", i, i);
      }
    }
    return s;
  }();
  // A second static prints the file's size to stderr only once per process, however many
  // benchmarks call this.
  static bool shown = [] {
    std::fprintf(stderr, "resource file: %zu bytes\n", src.size());
    return true;
  }();
  (void)shown;
  return src;
}

void ParseOnly(benchmark::State& state) {
  const std::string& src = resourceFile(10000);
  for (auto _ : state) {
    hcl::Diagnostics diags;
    // The parsed file is held on the heap so that its destruction can be moved out of the timed
    // region by reset.
    auto f = std::make_unique<hcl::File>(ParseConfigFile(src, "nodes/bench-server-01.hcl", diags));
    if (diags.HasErrors()) state.SkipWithError(diags.AsError().Message().c_str());
    benchmark::DoNotOptimize(f);
    // Freeing the tree is no part of reading the file.
    state.PauseTiming();
    f.reset();
    state.ResumeTiming();
  }
  // Iterations times the source size lets the report give throughput in bytes per second.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
}
BENCHMARK(ParseOnly)->Unit(benchmark::kMillisecond);

void WholeRead(benchmark::State& state) {
  const std::string& src = resourceFile(10000);
  for (auto _ : state) {
    ParseContext ctx = NewParseContext();
    auto out = std::make_unique<DSFile>();
    Diagnostics errs = GetResourceBlocksContext(&ctx, src, "nodes/bench-server-01.hcl", *out);
    // A read with errors, or with any count other than 10000 resources, is reported as a skip, so
    // every block must become a resource.
    if (errs.HasError() || out->Resources.size() != 10000) state.SkipWithError(errs.Error().c_str());
    benchmark::DoNotOptimize(out);
    // The blocks live on through processing; freeing them is not timed.
    state.PauseTiming();
    out.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
  // Puts the fixed resource count beside the timings in the report.
  state.counters["resources"] = 10000;
}
BENCHMARK(WholeRead)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessaro::vorn

// Supplies main() for the benchmark binary.
BENCHMARK_MAIN();
