// Speed and memory of the HCL library on large inputs. Every benchmark
// reports the bytes parsed per second (freeing the result is not timed)
// and the peak heap one run needed, as "peak_x": the peak over the input
// size. The scaling ones run at 1k, 10k
// and 100k and fit the time to O(N): it should come out linear.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>

#include "base/format.h"
#include "hcl/eval.h"
#include "hcl/parser.h"
#include "hcl/value_json.h"
#include "resource_file.h"

namespace hcl = tessaro::hcl;
namespace base = tessaro::base;

// Heap accounting: every allocation of the program goes through these;
// they count only while counting is set, outside the timed runs.
namespace {
std::atomic<bool> counting{false};
std::atomic<size_t> heap_now{0}, heap_peak{0};

void* counted(size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  if (!counting.load(std::memory_order_relaxed)) return p;
  size_t now = heap_now += malloc_usable_size(p);
  size_t peak = heap_peak.load();
  while (now > peak && !heap_peak.compare_exchange_weak(peak, now)) {
  }
  return p;
}

void uncounted(void* p) {
  if (!p) return;
  if (counting.load(std::memory_order_relaxed)) heap_now -= malloc_usable_size(p);
  std::free(p);
}
}  // namespace

void* operator new(size_t n) { return counted(n); }
void* operator new[](size_t n) { return counted(n); }
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
void operator delete(void* p, size_t) noexcept { uncounted(p); }
void operator delete[](void* p, size_t) noexcept { uncounted(p); }

namespace {

// The peak heap of one run of body, which may free nothing it did not
// allocate itself (a free of older memory would be taken off the count).
template <class F>
size_t peakOf(F&& body) {
  heap_now = 0;
  heap_peak = 0;
  counting = true;
  body();
  counting = false;
  return heap_peak.load();
}

// Times body for every iteration of state (what it returns is destroyed
// outside the timing), then reports the bytes of src per second and the
// peak heap of one more run over src's size.
template <class F>
void measure(benchmark::State& state, const std::string& src, F&& body) {
  for (auto _ : state) {
    auto result = body();
    state.PauseTiming();
    { auto gone = std::move(result); }
    state.ResumeTiming();
  }
  size_t peak = peakOf([&] { benchmark::DoNotOptimize(body()); });
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
  state.counters["input_KB"] = static_cast<double>(src.size()) / 1024;
  state.counters["peak_x"] = static_cast<double>(peak) / static_cast<double>(src.size());
  state.SetComplexityN(state.range(0));
}

hcl::File parse(benchmark::State& state, const std::string& src, const std::string& name) {
  hcl::Diagnostics diags;
  hcl::File f = hcl::ParseFile(src, name, diags);
  if (diags.HasErrors()) state.SkipWithError(diags.AsError().Message().c_str());
  return f;
}

// The parser alone on a 10,000-block resource file (about 1.2 MB), with a
// short and a 214-character file name.
void BM_ParseResourceFile(benchmark::State& state) {
  std::string src = tessaro::bench::ResourceFile(10000);
  std::string name = state.range(0) ? std::string(200, 'p') + "/resources.hcl" : "res.hcl";
  measure(state, src, [&] { return parse(state, src, name); });
}
BENCHMARK(BM_ParseResourceFile)->Arg(0)->Arg(1)->ArgName("long_name")->Unit(benchmark::kMillisecond);

// A file of N resource blocks: parse and evaluate every attribute.
void BM_LargeFile(benchmark::State& state) {
  std::string src = tessaro::bench::ResourceFile(static_cast<int>(state.range(0)));
  measure(state, src, [&] {
    hcl::File f = parse(state, src, "res.hcl");
    hcl::Diagnostics diags;
    for (const auto& b : f.body.blocks) {
      for (const auto& a : b.body.attributes) benchmark::DoNotOptimize(hcl::Evaluate(*a.expr, {}, diags));
    }
    return f;
  });
}

// One quoted template of N interpolations on one line.
void BM_LongLine(benchmark::State& state) {
  std::string src = "a = \"";
  for (int64_t i = 0; i < state.range(0); ++i) src += "${1}x";
  src += "\"\n";
  measure(state, src, [&] {
    hcl::File f = parse(state, src, "t.hcl");
    hcl::Diagnostics diags;
    return std::make_pair(hcl::Evaluate(*f.body.attributes.at(0).expr, {}, diags), std::move(f));
  });
}

// An object of N attributes: parse, evaluate and build its JSON form.
void BM_ManyAttributes(benchmark::State& state) {
  std::string src = "a = {\n";
  for (int64_t i = 0; i < state.range(0); ++i) src += base::Sprintf("  k%d = %d\n", i, i);
  src += "}\n";
  measure(state, src, [&] {
    hcl::File f = parse(state, src, "t.hcl");
    hcl::Diagnostics diags;
    return std::make_pair(hcl::ToJSON(hcl::Evaluate(*f.body.attributes.at(0).expr, {}, diags)), std::move(f));
  });
}

#define SCALING(fn) BENCHMARK(fn)->RangeMultiplier(10)->Range(1000, 100000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond)
SCALING(BM_LargeFile);
SCALING(BM_LongLine);
SCALING(BM_ManyAttributes);

}  // namespace

BENCHMARK_MAIN();
