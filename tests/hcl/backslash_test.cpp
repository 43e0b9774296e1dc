// Quoted texts read with Backslashes::Halve, the mode configuration files
// use: backslashes never escape, a run of n reads as (n+1)/2.

#include <gtest/gtest.h>

#include <string>

#include "hcl/eval.h"
#include "hcl/parser.h"

namespace hcl = tessaro::hcl;

namespace {

// Parse options for every test in this file except DefaultKeepsTheLanguageEscapes, which leaves
// them out to show the default escape handling.
const hcl::ParseOptions kHalve{hcl::Backslashes::Halve};

// One table row; name becomes the test's suffix through the lambda at the end of the
// instantiation.
struct EscapeCase {
  std::string name;
  std::string src;   // the attribute's expression as written in the file
  std::string want;  // its string value
};

class HalvedBackslashes : public testing::TestWithParam<EscapeCase> {};

// Wraps src as the attribute x and evaluates it with b bound to "B", so BeforeInterpolation can
// show that a backslash before ${b} stays as text while ${b} is still replaced.
TEST_P(HalvedBackslashes, ReadAs) {
  const auto& c = GetParam();
  hcl::Diagnostics diags;
  hcl::File f = hcl::ParseFile("x = " + c.src + "\n", "t.hcl", diags, kHalve);
  ASSERT_FALSE(diags.HasErrors()) << diags.AsError().Message();
  ASSERT_EQ(f.body.attributes.size(), 1u);
  hcl::Value v = hcl::Evaluate(*f.body.attributes[0].expr, hcl::EvalContext::With({{"b", hcl::Value::String("B")}}),
                               diags);
  ASSERT_FALSE(diags.HasErrors()) << diags.AsError().Message();
  EXPECT_EQ(v.AsString(), c.want);
}

// Worked runs: two backslashes read as one, three as (3+1)/2 = 2, four as (4+1)/2 = 2 with
// whole-number division. A lone backslash before the closing quote stays and the quote still
// closes the text. Heredoc text is kept exactly as written, with no halving. $${b} still escapes
// interpolation.
INSTANTIATE_TEST_SUITE_P(
    Table, HalvedBackslashes,
    testing::Values(EscapeCase{"WindowsPath", R"("C:\new\temp")", R"(C:\new\temp)"},
                    EscapeCase{"DoubledIsOne", R"("a\\b")", R"(a\b)"},
                    EscapeCase{"TripleIsTwo", R"("a\\\b")", R"(a\\b)"},
                    EscapeCase{"FourIsTwo", R"("a\\\\b")", R"(a\\b)"},
                    EscapeCase{"BeforeClosingQuote", R"("x\")", R"(x\)"},
                    EscapeCase{"DomainLogin", R"("CORP\svc_sql")", R"(CORP\svc_sql)"},
                    EscapeCase{"NoUnicodeEscape", R"("\u00e9")", R"(\u00e9)"},
                    EscapeCase{"BeforeInterpolation", R"("a\${b}")", R"(a\B)"},
                    EscapeCase{"InsideInterpolation", R"("${"p\q"}")", R"(p\q)"},
                    EscapeCase{"HeredocAsWritten", "<<EOT\nTO DISK='C:\\bak\\x.bak' \\\\ \\\nEOT", "TO DISK='C:\\bak\\x.bak' \\\\ \\\n"},
                    EscapeCase{"DollarEscapeStays", R"("$${b}\")", R"(${b}\)"}),
    [](const auto& info) { return info.param.name; });

TEST(HalvedBackslashes, BlockLabelsToo) {
  hcl::Diagnostics diags;
  hcl::File f = hcl::ParseFile("r \"C:\\x\" \"a\\\\b\" {}\n", "t.hcl", diags, kHalve);
  ASSERT_FALSE(diags.HasErrors()) << diags.AsError().Message();
  ASSERT_EQ(f.body.blocks.size(), 1u);
  EXPECT_EQ(f.body.blocks[0].labels, (std::vector<std::string>{"C:\\x", "a\\b"}));
}

// The source is x = "\\\" y. Columns count the written characters: the quote is at column 5, the
// three backslashes at 6 to 8, the closing quote at 9, and the stray y at 11. So the subject is
// 11-12, although the backslashes read as only two.
TEST(HalvedBackslashes, ColumnsCountTheBackslashesAsWritten) {
  hcl::Diagnostics diags;
  hcl::ParseFile("x = \"\\\\\\\" y\n", "t.hcl", diags, kHalve);
  // "\\\" closes the text after three backslashes; y is out of place.
  ASSERT_TRUE(diags.HasErrors());
  EXPECT_EQ(diags[0].subject->String(), "t.hcl:1,11-12");
}

TEST(HalvedBackslashes, DefaultKeepsTheLanguageEscapes) {
  hcl::Diagnostics diags;
  hcl::File f = hcl::ParseFile("x = \"a\\tb\\\\c\\\"\"\n", "t.hcl", diags);
  ASSERT_FALSE(diags.HasErrors()) << diags.AsError().Message();
  hcl::Value v = hcl::Evaluate(*f.body.attributes[0].expr, hcl::EvalContext{}, diags);
  EXPECT_EQ(v.AsString(), "a\tb\\c\"");
}

}  // namespace
