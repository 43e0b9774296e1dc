/*
 * Tests the parser. show() prints each parsed expression as a compact prefix tree, recursing
 * through every expression kind and using showSteps for traversal steps, and the ParserExpressions
 * table compares that text. Other tables and tests check diagnostic summaries in order and the
 * range of the first diagnostic, line, column and byte positions, block structure, recovery after
 * errors, and that very deep input gives one "too deep" diagnostic rather than a crash.
 */
#include "hcl/parser.h"

#include <gtest/gtest.h>

#include <string>

#include "base/format.h"

namespace hcl = tessaro::hcl;
namespace base = tessaro::base;
using hcl::ExprKind;

namespace {

std::string show(const hcl::Expr& e);

// Prints Attr steps as .name and index steps as [key]. String keys are quoted and number keys are
// written as number text, so a legacy index in "a.0.b" prints as a[0].b.
std::string showSteps(const std::vector<hcl::TraversalStep>& steps) {
  std::string s;
  for (const auto& st : steps) {
    if (st.type == hcl::TraversalStep::Type::Attr) s += "." + st.name;
    else if (st.key.kind() == hcl::Kind::String) s += "[" + base::Quote(st.key.AsString()) + "]";
    else s += "[" + st.key.AsNumber().String() + "]";
  }
  return s;
}

// A compact form of the tree: operators prefix, parenthesised.
std::string show(const hcl::Expr& e) {
  switch (e.kind) {
    case ExprKind::Literal: {
      // Strings are quoted with base::Quote, which keeps a string literal apart from a traversal
      // of the same name. Any other value kind prints as "?".
      const auto& v = static_cast<const hcl::LiteralExpr&>(e).value;
      switch (v.kind()) {
        case hcl::Kind::Null: return "null";
        case hcl::Kind::Bool: return v.AsBool() ? "true" : "false";
        case hcl::Kind::Number: return v.AsNumber().String();
        case hcl::Kind::String: return base::Quote(v.AsString());
        default: return "?";
      }
    }
    case ExprKind::Template: {
      std::string s = "(tpl";
      for (const auto& p : static_cast<const hcl::TemplateExpr&>(e).parts) s += " " + show(*p);
      return s + ")";
    }
    // A template that is only one interpolation, such as "${a}", keeps the inner expression under
    // wrap instead of becoming tpl.
    case ExprKind::TemplateWrap: return "(wrap " + show(*static_cast<const hcl::TemplateWrapExpr&>(e).inner) + ")";
    case ExprKind::TemplateIf: {
      const auto& t = static_cast<const hcl::TemplateIfExpr&>(e);
      // The else branch is optional and is printed only when it is present.
      return "(if " + show(*t.cond) + " " + show(*t.then_part) + (t.else_part ? " " + show(*t.else_part) : "") + ")";
    }
    case ExprKind::TemplateFor: {
      const auto& t = static_cast<const hcl::TemplateForExpr&>(e);
      // With a single loop variable, key_var is empty, so "%{for v in m}" prints as ",v".
      return "(for " + t.key_var + "," + t.value_var + " " + show(*t.collection) + " " + show(*t.body) + ")";
    }
    case ExprKind::ScopeTraversal: {
      const auto& t = static_cast<const hcl::ScopeTraversalExpr&>(e);
      return t.root + showSteps(t.steps);
    }
    case ExprKind::RelativeTraversal: {
      const auto& t = static_cast<const hcl::RelativeTraversalExpr&>(e);
      // Applies steps to the result of any expression, for example a[b].c becomes (rel (index a b)
      // .c).
      return "(rel " + show(*t.source) + " " + showSteps(t.steps) + ")";
    }
    case ExprKind::Index: {
      const auto& t = static_cast<const hcl::IndexExpr&>(e);
      return "(index " + show(*t.collection) + " " + show(*t.key) + ")";
    }
    case ExprKind::Splat: {
      const auto& t = static_cast<const hcl::SplatExpr&>(e);
      // each is applied to every element, with AnonSymbol printed as "it" standing for that
      // element. For the attribute splat a.*.b.c[0], each stops before [0], which is applied to
      // the whole result.
      return "(splat " + show(*t.source) + " " + show(*t.each) + ")";
    }
    case ExprKind::AnonSymbol: return "it";
    case ExprKind::FunctionCall: {
      const auto& t = static_cast<const hcl::FunctionCallExpr&>(e);
      std::string s = "(call " + t.name;
      for (const auto& a : t.args) s += " " + show(*a);
      // expand_final marks a "..." after the last argument.
      return s + (t.expand_final ? " ...)" : ")");
    }
    case ExprKind::Conditional: {
      const auto& t = static_cast<const hcl::ConditionalExpr&>(e);
      return "(? " + show(*t.cond) + " " + show(*t.then_expr) + " " + show(*t.else_expr) + ")";
    }
    case ExprKind::Binary: {
      const auto& t = static_cast<const hcl::BinaryExpr&>(e);
      return "(" + std::string(hcl::OpText(t.op)) + " " + show(*t.lhs) + " " + show(*t.rhs) + ")";
    }
    case ExprKind::Unary: {
      const auto& t = static_cast<const hcl::UnaryExpr&>(e);
      return "(" + std::string(hcl::OpText(t.op)) + " " + show(*t.operand) + ")";
    }
    case ExprKind::Tuple: {
      std::string s = "[";
      // s.size() > 1 becomes true once the first element follows "[", so a space goes only between
      // elements.
      for (const auto& x : static_cast<const hcl::TupleExpr&>(e).elems) s += (s.size() > 1 ? " " : "") + show(*x);
      return s + "]";
    }
    case ExprKind::Object: {
      std::string s = "{";
      for (const auto& it : static_cast<const hcl::ObjectExpr&>(e).items) {
        // A bare key such as a is stored as a string literal and prints as "a". A parenthesised
        // key such as (c) stays an expression and prints as c.
        s += (s.size() > 1 ? " " : "") + show(*it.key) + "=" + show(*it.value);
      }
      return s + "}";
    }
    case ExprKind::For: {
      const auto& f = static_cast<const hcl::ForExpr&>(e);
      // for{} builds an object and for[] a tuple. An empty key_var prints as a bare comma, as in
      // ",v".
      std::string s = f.object ? "(for{} " : "(for[] ";
      s += f.key_var + "," + f.value_var + " " + show(*f.collection) + " ";
      // Only the object form has a key expression before "=>".
      if (f.key_expr) s += show(*f.key_expr) + " => ";
      s += show(*f.value_expr);
      // Grouping "..." appears only in the object form. In a tuple for it is a parse error, as
      // GroupingInTuple shows.
      if (f.group) s += " ...";
      if (f.cond) s += " if " + show(*f.cond);
      return s + ")";
    }
    case ExprKind::Invalid: return "INVALID";
  }
  // Reached only if kind holds a value that none of the cases above names.
  return "?";
}

struct ExprCase {
  std::string name;
  std::string src;
  std::string tree;
};

class ParserExpressions : public testing::TestWithParam<ExprCase> {};

TEST_P(ParserExpressions, Parses) {
  const auto& c = GetParam();
  hcl::Diagnostics diags;
  // Wrapping the source as attribute x means every case parses in attribute-value position.
  hcl::File f = hcl::ParseFile("x = " + c.src + "\n", "t.hcl", diags);
  ASSERT_FALSE(diags.HasErrors()) << diags.AsError().Message();
  ASSERT_EQ(f.body.attributes.size(), 1u);
  EXPECT_EQ(show(*f.body.attributes[0].expr), c.tree);
}

// "1 + 2 * 3 - 4 / 2 % 3" shows that * / % bind tighter than + -, and that operators of one level
// group from the left, so 4 / 2 is taken before % 3. In Logic, ! binds tightest, then ==, then &&,
// then ||. Conditionals nest to the right. ~ trims the whitespace next to it. A plain heredoc
// keeps its indentation. A flush heredoc removes the smallest indent, 4 spaces, so "      b"
// becomes "  b".
INSTANTIATE_TEST_SUITE_P(
    Table, ParserExpressions,
    testing::Values(
        ExprCase{"Precedence", "1 + 2 * 3 - 4 / 2 % 3", "(- (+ 1 (* 2 3)) (% (/ 4 2) 3))"},
        ExprCase{"LeftAssociative", "8 / 4 * 2", "(* (/ 8 4) 2)"},
        ExprCase{"Logic", "a || b && !c == d", "(|| a (&& b (== (! c) d)))"},
        ExprCase{"Comparison", "a + 1 < b == true", "(== (< (+ a 1) b) true)"},
        ExprCase{"UnaryMinus", "-a * -2", "(* (- a) (- 2))"},
        ExprCase{"Conditional", "a ? b : c ? d : e", "(? a b (? c d e))"},
        ExprCase{"ConditionalOfComparison", "a > 1 ? \"x\" : \"y\"", "(? (> a 1) \"x\" \"y\")"},
        ExprCase{"Parentheses", "(1 + 2) * 3", "(* (+ 1 2) 3)"},
        ExprCase{"Traversal", "a.b[0][\"c\"].d", "a.b[0][\"c\"].d"},
        ExprCase{"LegacyIndex", "a.0.b", "a[0].b"},
        ExprCase{"ComputedIndex", "a[b].c", "(rel (index a b) .c)"},
        ExprCase{"AttrSplat", "a.*.b.c[0]", "(rel (splat a (rel it .b.c)) [0])"},
        ExprCase{"FullSplat", "a[*].b[0]", "(splat a (rel it .b[0]))"},
        ExprCase{"Tuple", "[1, \"a\", true, null]", "[1 \"a\" true null]"},
        ExprCase{"TupleTrailingComma", "[1, 2,]", "[1 2]"},
        ExprCase{"TupleNewlines", "[\n  1\n  2\n]", "[1 2]"},
        ExprCase{"Object", "{a = 1, \"b\" = 2, (c) = 3}", "{\"a\"=1 \"b\"=2 c=3}"},
        ExprCase{"ObjectNewlinesAndColons", "{\n  a: 1\n  b = 2,\n}", "{\"a\"=1 \"b\"=2}"},
        ExprCase{"ObjectKeywordKeys", "{true = 1, null = 2}", "{\"true\"=1 \"null\"=2}"},
        ExprCase{"ForTuple", "[for i, v in xs: v if i < 2]", "(for[] i,v xs v if (< i 2))"},
        ExprCase{"ForObjectGrouping", "{for v in xs: v.k => v...}", "(for{} ,v xs v.k => v ...)"},
        ExprCase{"ForAcrossLines", "[\n  for v in xs:\n  v\n]", "(for[] ,v xs v)"},
        ExprCase{"Call", "f(1, g(2), xs...)", "(call f 1 (call g 2) xs ...)"},
        ExprCase{"CallAcrossLines", "f(\n  1,\n  2\n)", "(call f 1 2)"},
        ExprCase{"TemplateLiteral", "\"a\\tb\\u00e9\\U0001F600\"", "\"a\\tb\u00e9\U0001F600\""},
        ExprCase{"TemplateUnwrapped", "\"${a}\"", "(wrap a)"},
        ExprCase{"TemplateTwoInterpolations", "\"${a}${b}\"", "(tpl a b)"},
        ExprCase{"TemplateEscapes", "\"$${a} %%{b}\"", "\"${a} %{b}\""},
        ExprCase{"TemplateNested", "\"x${\"y${z}\"}\"", "(tpl \"x\" (tpl \"y\" z))"},
        ExprCase{"TemplateStrip", "\"a ${~ b ~} c\"", "(tpl \"a\" b \"c\")"},
        ExprCase{"TemplateIf", "\"%{ if a }x%{ else }y%{ endif }\"", "(tpl (if a (tpl \"x\") (tpl \"y\")))"},
        ExprCase{"TemplateIfStrip", "\"%{ if a ~} x %{~ endif }\"", "(tpl (if a (tpl \"x\")))"},
        ExprCase{"TemplateFor", "\"%{ for k, v in m }${k}=${v};%{ endfor }\"",
                 "(tpl (for k,v m (tpl k \"=\" v \";\")))"},
        ExprCase{"Heredoc", "<<EOT\n  a\n  ${b}\nEOT", "(tpl \"  a\\n\" \"  \" b \"\\n\")"},
        ExprCase{"FlushHeredoc", "<<-EOT\n    a\n      b\n    EOT", "(tpl \"a\\n\" \"  b\\n\")"}),
    [](const auto& info) { return info.param.name; });

// summaries must match in order. first_range is the Range text of the first diagnostic, for
// example "t.hcl:1,5-2,1" when the range crosses a line.
struct ParseErrCase {
  std::string name;
  std::string src;
  std::vector<std::string> summaries;
  std::string first_range;
};

class ParserErrors : public testing::TestWithParam<ParseErrCase> {};

TEST_P(ParserErrors, Reports) {
  const auto& c = GetParam();
  hcl::Diagnostics diags;
  hcl::ParseFile(c.src, "t.hcl", diags);
  std::vector<std::string> got;
  for (const auto& d : diags) got.push_back(d.summary);
  EXPECT_EQ(got, c.summaries) << diags.AsError().Message();
  // Every case expects at least one diagnostic, and the first one must carry a subject so its
  // range can be compared.
  ASSERT_FALSE(diags.empty());
  ASSERT_TRUE(diags[0].subject.has_value());
  EXPECT_EQ(diags[0].subject->String(), c.first_range);
}

// In "a = \n" the missing expression's range runs from 1,5 to 2,1, covering the line break. "value
// 50" is reported across its whole span, 1,1-9. An unclosed parenthesis is reported at 2,1, where
// the next attribute begins. An unterminated string still lets the next line be parsed, which
// yields the second error.
INSTANTIATE_TEST_SUITE_P(
    Table, ParserErrors,
    testing::Values(
        ParseErrCase{"Redefinition", "a = 1\na = 2\n", {"Attribute redefined"}, "t.hcl:2,1-2"},
        ParseErrCase{"SeveralErrors", "a = \nb = 1\nc = )\nd {\n  e = 1 2\n}\n",
                {"Invalid expression", "Invalid expression", "Missing newline after argument"}, "t.hcl:1,5-2,1"},
        ParseErrCase{"OneLineTwoAttributes", "a { b = 1 c = 2 }\n", {"Invalid single-line block definition"}, "t.hcl:1,11-12"},
        ParseErrCase{"OneLineNested", "a { b {} }\n", {"Invalid single-line block definition"}, "t.hcl:1,5-8"},
        ParseErrCase{"BlockWithoutBrace", "a \"x\" = 1\n", {"Invalid block definition"}, "t.hcl:1,7-8"},
        ParseErrCase{"MissingNewlineAfterBlock", "a {\n} b = 1\n", {"Missing newline after block definition"}, "t.hcl:2,3-4"},
        ParseErrCase{"LabelTemplate", "a \"${x}\" {}\n", {"Invalid block label"}, "t.hcl:1,4-6"},
        ParseErrCase{"StrayCloseBrace", "}\na = 1\n", {"Argument or block definition required"}, "t.hcl:1,1-2"},
        ParseErrCase{"NoEquals", "a\n", {"Argument or block definition required"}, "t.hcl:1,1-2,1"},
        ParseErrCase{"NumberWithoutEquals", "value 50\n", {"Missing equals sign"}, "t.hcl:1,1-9"},
        ParseErrCase{"ListWithoutEquals", "days [\"M\"]\n", {"Missing equals sign"}, "t.hcl:1,1-7"},
        ParseErrCase{"BadEscape", "a = \"\\q\"\n", {"Invalid escape sequence"}, "t.hcl:1,6-8"},
        ParseErrCase{"ChainedLegacyIndex", "a = b.0.1\n", {"Invalid legacy index syntax"}, "t.hcl:1,7-10"},
        ParseErrCase{"UnclosedParen", "a = (1 + 2\nb = 3\n", {"Unbalanced parentheses"}, "t.hcl:2,1-2"},
        ParseErrCase{"MissingColon", "a = x ? 1\n", {"Missing false expression in conditional"}, "t.hcl:1,10-2,1"},
        ParseErrCase{"UnterminatedIf", "a = \"%{if x}y\"\n", {"Unterminated template directive"}, "t.hcl:1,6-13"},
        ParseErrCase{"StrayEndfor", "a = \"x%{endfor}\"\n", {"Unexpected template directive"}, "t.hcl:1,7-16"},
        ParseErrCase{"GroupingInTuple", "a = [for v in x: v...]\n", {"Invalid use of grouping"}, "t.hcl:1,19-22"},
        ParseErrCase{"UnterminatedStringThenMore", "a = \"x\nb = )\n",
                {"Unterminated template string", "Invalid expression"}, "t.hcl:1,5-7"}),
    [](const auto& info) { return info.param.name; });

TEST(ParserErrorTexts, AMissingEqualsSignIsSaidSo) {
  hcl::Diagnostics diags;
  hcl::ParseFile("resource \"configuration\" \"x\" {\n  value 50\n}\n", "t.hcl", diags);
  ASSERT_EQ(diags.size(), 1u);
  // The detail names the argument, here "value", taken from the source.
  EXPECT_EQ(diags[0].detail, "An equals sign \"=\" is missing between the argument name \"value\" and its value.");
}

TEST(ParserPositions, ColumnsCountCharactersNotBytes) {
  // A tab is one column, and so is a letter with a combining accent.
  hcl::Diagnostics diags;
  hcl::File f = hcl::ParseFile("\tx = 1\ne\u0301y = \"\u00fc\"\n", "t.hcl", diags);
  ASSERT_FALSE(diags.HasErrors());
  ASSERT_EQ(f.body.attributes.size(), 2u);
  const auto& x = f.body.attributes[0];
  EXPECT_EQ(x.name_range.start.column, 2);
  EXPECT_EQ(x.name_range.start.byte, 1u);
  const auto& y = f.body.attributes[1];
  EXPECT_EQ(y.name, "e\u0301y");
  EXPECT_EQ(y.name_range.start.line, 2);
  EXPECT_EQ(y.name_range.end.column, 3);
  EXPECT_EQ(y.expr->range.start.column, 6);
  EXPECT_EQ(y.expr->range.end.column, 9);
  EXPECT_EQ(y.expr->range.end.byte, y.expr->range.start.byte + 4);
  EXPECT_EQ(y.range.String(), "t.hcl:2,1-9");
}

TEST(ParserPositions, CRLFLineEndings) {
  hcl::Diagnostics diags;
  hcl::File f = hcl::ParseFile("a = 1\r\nb {\r\n  c = 2\r\n}\r\n", "t.hcl", diags);
  ASSERT_FALSE(diags.HasErrors()) << diags.AsError().Message();
  ASSERT_EQ(f.body.blocks.size(), 1u);
  const auto& c = f.body.blocks[0].body.attributes.at(0);
  EXPECT_EQ(c.name_range.String(), "t.hcl:3,3-4");
  EXPECT_EQ(c.name_range.start.byte, 14u);
}

TEST(ParserPositions, ByteOrderMarkIsSkipped) {
  hcl::Diagnostics diags;
  // The 3-byte mark counts in byte offsets but not in columns, so a starts at byte 3 and column 1.
  hcl::File f = hcl::ParseFile("\xEF\xBB\xBF" "a = 1\n", "t.hcl", diags);
  ASSERT_FALSE(diags.HasErrors()) << diags.AsError().Message();
  ASSERT_EQ(f.body.attributes.size(), 1u);
  EXPECT_EQ(f.body.attributes[0].name_range.start.column, 1);
  EXPECT_EQ(f.body.attributes[0].name_range.start.byte, 3u);
}

TEST(ParserStructure, BlocksLabelsAndRanges) {
  hcl::Diagnostics diags;
  // Labels may be quoted or bare. The range of "login" includes its quotes, which is why it spans
  // 1,10-17. DefRange runs from the type to just past the opening brace at column 21. The body
  // range runs from that brace to the closing one. A one-line block with a single attribute, as in
  // x { y = 1 }, is accepted.
  hcl::File f = hcl::ParseFile("resource \"login\" sa {\n  ensure = \"present\"\n  inner {}\n}\nx { y = 1 }\n", "t.hcl",
                               diags);
  ASSERT_FALSE(diags.HasErrors()) << diags.AsError().Message();
  ASSERT_EQ(f.body.blocks.size(), 2u);
  const auto& r = f.body.blocks[0];
  EXPECT_EQ(r.type, "resource");
  EXPECT_EQ(r.labels, (std::vector<std::string>{"login", "sa"}));
  EXPECT_EQ(r.label_ranges[0].String(), "t.hcl:1,10-17");
  EXPECT_EQ(r.DefRange().String(), "t.hcl:1,1-22");
  EXPECT_EQ(r.body.range.String(), "t.hcl:1,21-4,2");
  ASSERT_EQ(r.body.attributes.size(), 1u);
  EXPECT_EQ(r.body.attributes[0].range.String(), "t.hcl:2,3-21");
  ASSERT_EQ(r.body.blocks.size(), 1u);
  EXPECT_EQ(r.body.blocks[0].type, "inner");
  const auto& x = f.body.blocks[1];
  ASSERT_EQ(x.body.attributes.size(), 1u);
  EXPECT_EQ(x.body.attributes[0].name, "y");
}

TEST(ParserStructure, ErrorsLeaveTheRestOfTheFile) {
  hcl::Diagnostics diags;
  // Both "a = )" and "d = (" produce one error each. Parsing resumes afterwards, so b, e and block
  // c are all still in the result.
  hcl::File f = hcl::ParseFile("a = )\nb = 1\nc {\n  d = (\n}\ne = 2\n", "t.hcl", diags);
  EXPECT_EQ(diags.ErrorCount(), 2u) << diags.AsError().Message();
  ASSERT_NE(f.body.Find("b"), nullptr);
  ASSERT_NE(f.body.Find("e"), nullptr);
  EXPECT_EQ(f.body.blocks.size(), 1u);
}

struct DeepCase {
  std::string name;
  std::string src;
};

class ParserDepth : public testing::TestWithParam<DeepCase> {};

TEST_P(ParserDepth, IsADiagnosticNotACrash) {
  hcl::Diagnostics diags;
  hcl::ParseFile(GetParam().src, "t.hcl", diags);
  // A very deep input must give exactly one diagnostic whose summary contains "too deep".
  ASSERT_EQ(diags.size(), 1u) << diags.AsError().Message();
  EXPECT_NE(diags[0].summary.find("too deep"), std::string::npos) << diags[0].summary;
}

// Does the same job as Repeat, using the same loop-and-append approach.
std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParserDepth,
    testing::Values(DeepCase{"Brackets", "a = " + repeat("[", 100000) + repeat("]", 100000) + "\n"},
                    DeepCase{"Parentheses", "a = " + repeat("(", 5000) + "1" + repeat(")", 5000) + "\n"},
                    DeepCase{"Unary", "a = " + repeat("-", 5000) + "1\n"},
                    DeepCase{"LongChain", "a = 1" + repeat(" + 1", 5000) + "\n"},
                    DeepCase{"Interpolations", "a = " + repeat("\"${", 3000) + "1" + repeat("}\"", 3000) + "\n"},
                    DeepCase{"Blocks", repeat("a {\n", 3000) + repeat("}\n", 3000)}),
    [](const auto& info) { return info.param.name; });

TEST(ParserDepth, ModerateNestingIsFine) {
  hcl::Diagnostics diags;
  // A depth of 200 brackets must give no error, so the limit does not reject ordinary nesting.
  hcl::ParseFile("a = " + repeat("[", 200) + repeat("]", 200) + "\n", "t.hcl", diags);
  EXPECT_FALSE(diags.HasErrors()) << diags.AsError().Message();
}

}  // namespace
