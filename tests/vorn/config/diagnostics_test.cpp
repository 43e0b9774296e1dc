/*
 * Tests how Diagnostics gathers errors into one text and one error, keeps the cause of a single
 * error and skips empty ones, and how hcl::Range prints its place.
 */
#include "vorn/config/diagnostics.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "hcl/pos.h"

namespace tessaro::vorn {
namespace {

TEST(Diagnostics, ErrorTextByCount) {
  struct Case {
    std::vector<const char*> errors;
    const char* want;
  } cases[] = {
      {{}, ""},
      {{"first"}, "first"},
      {{"first", "second"}, "first, and 1 other diagnostic(s)"},
      {{"first", "second", "third"}, "first, and 2 other diagnostic(s)"},
  };
  for (const auto& c : cases) {
    Diagnostics d;
    for (const char* e : c.errors) d.Add(base::New(e));
    // Only the first error's text is kept in full, and the rest are counted. Three errors give
    // "first, and 2 other diagnostic(s)".
    EXPECT_EQ(d.Error(), c.want);
    EXPECT_EQ(d.HasError(), !c.errors.empty());
    EXPECT_EQ(d.AsError().Message(), c.want);
    // An empty Diagnostics gives a false error with empty text.
    EXPECT_EQ(static_cast<bool>(d.AsError()), !c.errors.empty());
  }
}

TEST(Diagnostics, KeepsTheCauseOfASingleErrorAndSkipsEmptyOnes) {
  const base::Error sentinel = base::New("sentinel");
  // The constructor takes a first error, and Add ignores an empty one, so the size stays 1.
  Diagnostics d(base::Wrap("read", sentinel));
  d.Add(base::Error());
  EXPECT_EQ(d.size(), 1u);
  // base::Is sees through the "read" wrapper to the sentinel, so the single error keeps its cause.
  EXPECT_TRUE(base::Is(d.AsError(), sentinel));
}

TEST(Range, TextForms) {
  hcl::Range one{"a/f.hcl", {3, 5, 20}, {3, 12, 27}};
  hcl::Range two{"f.hcl", {3, 5, 20}, {4, 2, 40}};
  // Each position is line, column and a third number that does not appear in the text. A
  // single-line range prints the end column alone.
  EXPECT_EQ(one.String(), "a/f.hcl:3,5-12");
  // A range that spans lines prints both the end line and the end column.
  EXPECT_EQ(two.String(), "f.hcl:3,5-4,2");
}

}  // namespace
}  // namespace tessaro::vorn
