// bench_hcl_parse: the parser as the program runs it, with a fixed amount of
// work so that the whole process can be timed from outside (for instance
// with /usr/bin/time -v, one build against another, runs taken in turn).
//   bench_hcl_parse --write FILE [BLOCKS]   writes a resource file of BLOCKS
//                                           login blocks (10,000 by default)
//   bench_hcl_parse FILE [ROUNDS]           reads FILE, parses it ROUNDS times
//                                           (20 by default) and prints the
//                                           parser's own MB/s

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/file.h"
#include "hcl/parser.h"
#include "resource_file.h"

namespace hcl = tessaro::hcl;
namespace base = tessaro::base;

namespace {

int usage() {
  std::fprintf(stderr, "usage: bench_hcl_parse --write FILE [BLOCKS] | bench_hcl_parse FILE [ROUNDS]\n");
  return 2;
}

int count(const char* arg, int fallback) {
  if (!arg) return fallback;
  int n = std::atoi(arg);
  return n > 0 ? n : -1;
}

int write(const std::string& path, int blocks) {
  if (auto err = base::WriteFileAtomic(path, tessaro::bench::ResourceFile(blocks), 0644); err) {
    std::fprintf(stderr, "%s\n", err.Message().c_str());
    return 1;
  }
  return 0;
}

int parse(const std::string& path, int rounds) {
  auto src = base::ReadFile(path);
  if (!src) {
    std::fprintf(stderr, "%s\n", src.error().Message().c_str());
    return 1;
  }
  std::chrono::steady_clock::duration parsing{};
  size_t blocks = 0;
  for (int i = 0; i < rounds; ++i) {
    hcl::Diagnostics diags;
    auto start = std::chrono::steady_clock::now();
    hcl::File f = hcl::ParseFile(*src, path, diags);
    parsing += std::chrono::steady_clock::now() - start;
    if (diags.HasErrors()) {
      std::fprintf(stderr, "%s\n", diags.AsError().Message().c_str());
      return 1;
    }
    blocks = f.body.blocks.size();
  }
  double seconds = std::chrono::duration<double>(parsing).count();
  std::printf("%zu blocks, %zu bytes, %d rounds: %.1f MB/s\n", blocks, src->size(), rounds,
              static_cast<double>(src->size()) * rounds / seconds / 1e6);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string_view(argv[1]) == "--write") {
    int blocks = count(argc > 3 ? argv[3] : nullptr, 10000);
    return blocks < 0 || argc > 4 ? usage() : write(argv[2], blocks);
  }
  if (argc < 2 || argc > 3 || argv[1][0] == '-') return usage();
  int rounds = count(argc > 2 ? argv[2] : nullptr, 20);
  return rounds < 0 ? usage() : parse(argv[1], rounds);
}
