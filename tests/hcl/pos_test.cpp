#include "hcl/pos.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "hcl/parser.h"

namespace hcl = tessaro::hcl;

namespace {

TEST(SourceMap, PositionsAskedInAnyOrderMatchACountFromTheLineStart) {
  // Whole clusters of several kinds: ASCII, a tab, two-byte letters, a
  // combining accent, a family emoji joined with ZWJ, a flag of two
  // regional indicators, CR LF and LF line ends.
  const std::vector<std::string> units = {"a", "\t", "\u00fc", "e\u0301", "\U0001F468\u200D\U0001F469\u200D\U0001F467",
                                          "\U0001F1E9\U0001F1EA", "\r\n", "\n", "xyz", "${"};
  std::mt19937 rng(7);
  std::string src;
  std::vector<size_t> starts;
  for (int i = 0; i < 20000; ++i) {
    starts.push_back(src.size());
    // Mostly long lines, so checkpoints are used.
    size_t u = rng() % 100 < 2 ? 6 + rng() % 2 : rng() % 6 + (rng() % 5 == 0 ? 2 : 0);
    src += units[u % units.size()];
  }
  starts.push_back(src.size());
  hcl::SourceMap shared(src, "t.hcl");
  for (int i = 0; i < 5000; ++i) {
    size_t b = starts[rng() % starts.size()];
    hcl::SourceMap fresh(src, "t.hcl");
    ASSERT_EQ(shared.At(b), fresh.At(b)) << "byte " << b;
  }
}

TEST(SourceMap, LongQuotedTemplateGivesItsDiagnosticAtTheRightColumn) {
  // 100,000 interpolations on one line ask for positions behind the last
  // one for every item; the bad escape at the end is still placed right.
  std::string src = "a = \"";
  for (int i = 0; i < 100000; ++i) src += "${1}\u00e9";
  src += "\\q\"\n";
  hcl::Diagnostics diags;
  hcl::ParseFile(src, "t.hcl", diags);
  ASSERT_EQ(diags.size(), 1u) << diags.AsError().Message();
  EXPECT_EQ(diags[0].summary, "Invalid escape sequence");
  int col = 6 + 100000 * 5;
  EXPECT_EQ(diags[0].subject->String(), "t.hcl:1," + std::to_string(col) + "-" + std::to_string(col + 2));
}

TEST(FileName, RangesShareOneCopyOfTheName) {
  std::string name(216, 'p');
  hcl::Range a{name, {}, {}};
  hcl::Range b{std::string(name), {}, {}};
  EXPECT_EQ(&a.filename.str(), &b.filename.str());
  EXPECT_EQ(a.filename, name);
  EXPECT_EQ(hcl::Range{}.filename.str(), "");
  EXPECT_EQ(sizeof(hcl::Range), sizeof(void*) + 2 * sizeof(hcl::Pos));
}

}  // namespace
