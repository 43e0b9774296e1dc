// One nesting limit for every construct: the deepest input accepted parses
// and evaluates on a small thread stack, one level more is a single
// diagnostic.

#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <string>

#include "hcl/eval.h"
#include "hcl/parser.h"
#include "hcl/repeat.h"

namespace hcl = tessaro::hcl;

namespace {

using tessaro::hcl::testutil::Repeat;

// A file nested n levels deep in one way.
struct Shape {
  std::string name;
  // Returns source nested n levels deep in one way, where n counts levels as the parser does.
  std::function<std::string(int)> make;
};

// Chain adds n binary operators, and Conditionals nests n conditionals in each else branch. Blocks
// needs no attribute, because each block is itself a level.
const Shape kShapes[] = {
    {"Lists", [](int n) { return "a = " + Repeat("[", n) + "1" + Repeat("]", n) + "\n"; }},
    {"Objects", [](int n) { return "a = " + Repeat("{k = ", n) + "1" + Repeat("}", n) + "\n"; }},
    {"Parentheses", [](int n) { return "a = " + Repeat("(", n) + "1" + Repeat(")", n) + "\n"; }},
    {"Unary", [](int n) { return "a = " + Repeat("-", n) + "1\n"; }},
    {"Chain", [](int n) { return "a = 1" + Repeat(" + 1", n) + "\n"; }},
    {"Conditionals", [](int n) { return "a = " + Repeat("true ? 1 : ", n) + "2\n"; }},
    // The innermost [0][0] is two levels: the tuple and its index.
    {"Indexes", [](int n) { return "a = " + Repeat("[0][", n - 1) + "0" + Repeat("]", n - 1) + "\n"; }},
    {"Calls", [](int n) { return "a = " + Repeat("f(", n) + "1" + Repeat(")", n) + "\n"; }},
    {"Interpolations", [](int n) { return "a = " + Repeat("\"${", n) + "1" + Repeat("}\"", n) + "\n"; }},
    // The template that holds directives is one level, each directive one more.
    {"Directives", [](int n) { return "a = <<EOT\n" + Repeat("%{if true}\n", n - 1) + "x\n" + Repeat("%{endif}\n", n - 1) + "EOT\n"; }},
    // ... and the innermost directive's [1] one more.
    {"ForDirectives", [](int n) { return "a = \"" + Repeat("%{for v in [1]}", n - 2) + "x" + Repeat("%{endfor}", n - 2) + "\"\n"; }},
    {"Blocks", [](int n) { return Repeat("b {\n", n) + Repeat("}\n", n); }},
};

// Runs fn on a thread with the given stack size.
void onStack(size_t bytes, const std::function<void()>& fn) {
  // Runs fn on a new thread whose stack size is fixed, so deep recursion is measured against
  // kStackNeeded and not against whatever stack the runner's own thread has.
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // pthread_attr_setstacksize rejects sizes below PTHREAD_STACK_MIN. A failed ASSERT leaves only
  // onStack, not the calling test.
  ASSERT_EQ(pthread_attr_setstacksize(&attr, bytes), 0);
  pthread_t th;
  // A lambda that captures nothing converts to the void*(*)(void*) that pthread_create takes. fn
  // reaches it through the void* argument.
  auto run = [](void* p) -> void* {
    (*static_cast<const std::function<void()>*>(p))();
    return nullptr;
  };
  // The const_cast is needed only to pass fn through void*. The thread casts it back to const
  // before calling it.
  ASSERT_EQ(pthread_create(&th, &attr, run, const_cast<std::function<void()>*>(&fn)), 0);
  // Joining before return keeps fn, and everything it captures by reference, alive for as long as
  // the thread runs.
  pthread_join(th, nullptr);
  pthread_attr_destroy(&attr);
}

void evalAll(const hcl::Body& body, hcl::Diagnostics& diags) {
  // Evaluates every attribute, then recurses into nested blocks, so deep Blocks inputs are also
  // walked on the small stack.
  for (const auto& a : body.attributes) hcl::Evaluate(*a.expr, hcl::EvalContext{}, diags);
  for (const auto& b : body.blocks) evalAll(b.body, diags);
}

class Nesting : public testing::TestWithParam<Shape> {};

TEST_P(Nesting, DeepestAcceptedFitsAWorkerStack) {
  std::string src = GetParam().make(hcl::kMaxNesting);
  hcl::Diagnostics diags;
  // Parsing and evaluation both run on the small stack. Evaluation is skipped if parsing reported
  // errors.
  onStack(hcl::kStackNeeded, [&] {
    hcl::File f = hcl::ParseFile(src, "t.hcl", diags);
    if (!diags.HasErrors()) evalAll(f.body, diags);
  });
  // For every shape but Calls the expected summary is the empty string, so any diagnostic at all
  // fails the test.
  for (const auto& d : diags) {
    // Calls are refused when evaluated, never as too deep.
    EXPECT_EQ(d.summary, GetParam().name == "Calls" ? "Function calls not allowed" : "") << d.Error();
  }
}

TEST_P(Nesting, OneLevelMoreIsOneDiagnostic) {
  hcl::Diagnostics diags;
  // Only parsing runs here, so the depth limit must be enforced by the parser alone.
  hcl::ParseFile(GetParam().make(hcl::kMaxNesting + 1), "t.hcl", diags);
  ASSERT_EQ(diags.size(), 1u) << diags.AsError().Message();
  EXPECT_EQ(diags[0].summary, "Nesting too deep");
}

TEST_P(Nesting, FarTooDeepIsOneDiagnostic) {
  hcl::Diagnostics diags;
  // 40000 levels is far past the limit, but it must still give one diagnostic rather than one for
  // each level beyond the limit.
  hcl::ParseFile(GetParam().make(40000), "t.hcl", diags);
  ASSERT_EQ(diags.size(), 1u) << diags.AsError().Message();
  EXPECT_EQ(diags[0].summary, "Nesting too deep");
}

INSTANTIATE_TEST_SUITE_P(Shapes, Nesting, testing::ValuesIn(kShapes), [](const auto& info) { return info.param.name; });

TEST(Nesting, LevelsOfDifferentKindsAddUp) {
  // Block levels and bracket levels count toward one shared depth. Half of the limit in blocks
  // plus half in brackets passes. One block more fails, even though neither kind alone reaches the
  // limit.
  int half = hcl::kMaxNesting / 2;
  hcl::Diagnostics ok, deep;
  hcl::ParseFile(Repeat("b {\n", half) + "a = " + Repeat("[", half) + Repeat("]", half) + "\n" + Repeat("}\n", half),
                 "t.hcl", ok);
  EXPECT_FALSE(ok.HasErrors()) << ok.AsError().Message();
  hcl::ParseFile(Repeat("b {\n", half + 1) + "a = " + Repeat("[", half) + Repeat("]", half) + "\n" +
                     Repeat("}\n", half + 1),
                 "t.hcl", deep);
  ASSERT_EQ(deep.size(), 1u);
  EXPECT_EQ(deep[0].summary, "Nesting too deep");
}

TEST(Nesting, DirectiveTooDeepPointsAtTheDirective) {
  hcl::Diagnostics diags;
  hcl::ParseFile("a = <<EOT\n" + Repeat("%{if true}\n", hcl::kMaxNesting + 1) + "EOT\n", "t.hcl", diags);
  ASSERT_EQ(diags.size(), 1u);
  ASSERT_TRUE(diags[0].subject);
  EXPECT_EQ(diags[0].subject->start.line, hcl::kMaxNesting + 2);
}

}  // namespace
