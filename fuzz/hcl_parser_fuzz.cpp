// libFuzzer target: parses arbitrary bytes as a file and evaluates every
// attribute without variables. Any crash, hang or sanitizer report is a
// fault; diagnostics are the expected outcome for most inputs.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "hcl/eval.h"
#include "hcl/parser.h"

namespace hcl = tessaro::hcl;

namespace {

void evalBody(const hcl::Body& body) {
  for (const auto& a : body.attributes) {
    hcl::Diagnostics diags;
    hcl::Evaluate(*a.expr, hcl::EvalContext{}, diags);
  }
  for (const auto& b : body.blocks) evalBody(b.body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view src(reinterpret_cast<const char*>(data), size);
  hcl::Diagnostics diags;
  hcl::File file = hcl::ParseFile(src, "fuzz.hcl", diags);
  for (const auto& d : diags) {
    // Every diagnostic must render, with its range inside the input.
    (void)d.Error();
    if (d.subject && d.subject->end.byte > size) __builtin_trap();
  }
  evalBody(file.body);
  return 0;
}
