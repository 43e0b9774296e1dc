/*
 * Tests the lexer on its own. lex() runs hcl::Lex over a SourceMap of the text and pairs each
 * token's type with the slice of source between its start and end offsets, so a case can state
 * tokens as plain text. The LexerTokens table takes inputs that must lex without diagnostics and
 * compares the whole token sequence after dropping the final EOF_. The LexerErrors table takes
 * inputs that must give exactly one diagnostic and checks its summary and where its subject starts
 * and ends.
 */
#include "hcl/lexer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hcl = tessaro::hcl;
using hcl::TokenType;
using T = TokenType;

namespace {

// Holds the lexer's output as (type, source text) pairs together with any diagnostics it reported.
struct Lexed {
  std::vector<std::pair<TokenType, std::string>> tokens;
  hcl::Diagnostics diags;
};

Lexed lex(const std::string& src) {
  Lexed out;
  hcl::SourceMap map(src, "t.hcl");
  // Token start and end are used as indices into src, so substr gives exactly the characters each
  // token covers.
  for (const auto& t : hcl::Lex(map, 0, out.diags)) {
    out.tokens.emplace_back(t.type, src.substr(t.start, t.end - t.start));
  }
  return out;
}

struct LexCase {
  std::string name;
  std::string src;
  std::vector<std::pair<TokenType, std::string>> want;  // EOF_ left out
};

class LexerTokens : public testing::TestWithParam<LexCase> {};

TEST_P(LexerTokens, Produces) {
  const LexCase& c = GetParam();
  Lexed got = lex(c.src);
  // Every case in this table must lex cleanly. Any diagnostics are printed to explain the failure.
  EXPECT_TRUE(got.diags.empty()) << got.diags.AsError().Message();
  ASSERT_FALSE(got.tokens.empty());
  // The stream must end with EOF_. It is popped off so that want lists only the real tokens.
  EXPECT_EQ(got.tokens.back().first, T::EOF_);
  got.tokens.pop_back();
  ASSERT_EQ(got.tokens.size(), c.want.size());
  for (size_t i = 0; i < c.want.size(); ++i) {
    // The token's own text is printed, so a wrong type is easy to spot.
    EXPECT_EQ(got.tokens[i].first, c.want[i].first) << "token " << i << " " << got.tokens[i].second;
    EXPECT_EQ(got.tokens[i].second, c.want[i].second) << "token " << i;
  }
}

// "1." is a number followed by Dot, because a fraction needs a digit after the dot. A line comment
// becomes a Newline token whose text includes the comment and its line break, while a block
// comment leaves no token at all. A QuotedLit keeps escapes, $$ and %% as raw text. ~ belongs to
// the interpolation's opening and closing tokens. The closing heredoc marker may be indented, but
// only when it stands alone on its line. "a << b", with spaces around it, is two LessThan tokens
// and not a heredoc.
INSTANTIATE_TEST_SUITE_P(
    Table, LexerTokens,
    testing::Values(
        LexCase{"Integer", "5", {{T::NumberLit, "5"}}},
        LexCase{"Fraction", "3.25", {{T::NumberLit, "3.25"}}},
        LexCase{"Exponent", "1e3 2E-2 4e+1", {{T::NumberLit, "1e3"}, {T::NumberLit, "2E-2"}, {T::NumberLit, "4e+1"}}},
        LexCase{"DotWithoutDigits", "1.", {{T::NumberLit, "1"}, {T::Dot, "."}}},
        LexCase{"LegacyIndex", "a.0", {{T::Ident, "a"}, {T::Dot, "."}, {T::NumberLit, "0"}}},
        LexCase{"IdentWithDash", "foo-bar_2", {{T::Ident, "foo-bar_2"}}},
        LexCase{"IdentMultiByte", "größe", {{T::Ident, "größe"}}},
        LexCase{"MinusAfterSpace", "a - b", {{T::Ident, "a"}, {T::Minus, "-"}, {T::Ident, "b"}}},
        LexCase{"Operators", "== != <= >= && || => ... ? : ! % *",
             {{T::EqualOp, "=="}, {T::NotEqual, "!="}, {T::LessThanEq, "<="}, {T::GreaterThanEq, ">="},
              {T::And, "&&"}, {T::Or, "||"}, {T::FatArrow, "=>"}, {T::Ellipsis, "..."}, {T::Question, "?"},
              {T::Colon, ":"}, {T::Bang, "!"}, {T::Percent, "%"}, {T::Star, "*"}}},
        LexCase{"HashCommentAtEnd", "a # note", {{T::Ident, "a"}, {T::Newline, "# note"}}},
        LexCase{"SlashCommentAtEnd", "a // note", {{T::Ident, "a"}, {T::Newline, "// note"}}},
        LexCase{"LineCommentKeepsNewline", "# x\nb", {{T::Newline, "# x\n"}, {T::Ident, "b"}}},
        LexCase{"BlockComment", "a /* x\ny */ b", {{T::Ident, "a"}, {T::Ident, "b"}}},
        LexCase{"CRLF", "a\r\nb", {{T::Ident, "a"}, {T::Newline, "\r\n"}, {T::Ident, "b"}}},
        LexCase{"Tab", "\ta", {{T::Ident, "a"}}},
        LexCase{"QuotedWithEscapes", R"("a\"b\\c\n")", {{T::OQuote, "\""}, {T::QuotedLit, R"(a\"b\\c\n)"}, {T::CQuote, "\""}}},
        LexCase{"EscapedInterpolation", R"("$${a} %%{b}")",
             {{T::OQuote, "\""}, {T::QuotedLit, "$${a} %%{b}"}, {T::CQuote, "\""}}},
        LexCase{"Interpolation", R"("a${b}c")",
             {{T::OQuote, "\""}, {T::QuotedLit, "a"}, {T::TemplateInterp, "${"}, {T::Ident, "b"},
              {T::TemplateSeqEnd, "}"}, {T::QuotedLit, "c"}, {T::CQuote, "\""}}},
        LexCase{"StripMarkers", R"("${~ b ~}")",
             {{T::OQuote, "\""}, {T::TemplateInterp, "${~"}, {T::Ident, "b"}, {T::TemplateSeqEnd, "~}"},
              {T::CQuote, "\""}}},
        LexCase{"Directive", R"("%{if a}x%{endif}")",
             {{T::OQuote, "\""}, {T::TemplateControl, "%{"}, {T::Ident, "if"}, {T::Ident, "a"},
              {T::TemplateSeqEnd, "}"}, {T::QuotedLit, "x"}, {T::TemplateControl, "%{"}, {T::Ident, "endif"},
              {T::TemplateSeqEnd, "}"}, {T::CQuote, "\""}}},
        LexCase{"BracesInsideInterpolation", R"("${ {a = 1} }")",
             {{T::OQuote, "\""}, {T::TemplateInterp, "${"}, {T::OBrace, "{"}, {T::Ident, "a"}, {T::Equal, "="},
              {T::NumberLit, "1"}, {T::CBrace, "}"}, {T::TemplateSeqEnd, "}"}, {T::CQuote, "\""}}},
        LexCase{"NestedInterpolation", R"("${"x${y}"}")",
             {{T::OQuote, "\""}, {T::TemplateInterp, "${"}, {T::OQuote, "\""}, {T::QuotedLit, "x"},
              {T::TemplateInterp, "${"}, {T::Ident, "y"}, {T::TemplateSeqEnd, "}"}, {T::CQuote, "\""},
              {T::TemplateSeqEnd, "}"}, {T::CQuote, "\""}}},
        LexCase{"Heredoc", "<<EOT\nhi\n  EOT\n",
             {{T::OHeredoc, "<<EOT\n"}, {T::StringLit, "hi\n"}, {T::CHeredoc, "  EOT"}, {T::Newline, "\n"}}},
        LexCase{"FlushHeredocWithInterpolation", "<<-EOT\na${b}\nEOT",
             {{T::OHeredoc, "<<-EOT\n"}, {T::StringLit, "a"}, {T::TemplateInterp, "${"}, {T::Ident, "b"},
              {T::TemplateSeqEnd, "}"}, {T::StringLit, "\n"}, {T::CHeredoc, "EOT"}}},
        LexCase{"HeredocMarkerNotAlone", "<<EOT\nNOT EOT\nEOT",
             {{T::OHeredoc, "<<EOT\n"}, {T::StringLit, "NOT EOT\n"}, {T::CHeredoc, "EOT"}}},
        LexCase{"LessThanLessThan", "a << b", {{T::Ident, "a"}, {T::LessThan, "<"}, {T::LessThan, "<"}, {T::Ident, "b"}}}),
    [](const auto& info) { return info.param.name; });

// line and column give the start of the diagnostic's subject. end_column gives its end column
// only, because an unterminated heredoc's subject ends at column 1 of a later line.
struct ErrCase {
  std::string name;
  std::string src;
  std::string summary;
  int line, column, end_column;
};

class LexerErrors : public testing::TestWithParam<ErrCase> {};

TEST_P(LexerErrors, Reports) {
  const ErrCase& c = GetParam();
  Lexed got = lex(c.src);
  ASSERT_EQ(got.diags.size(), 1u) << got.diags.AsError().Message();
  const auto& d = got.diags[0];
  EXPECT_EQ(d.summary, c.summary);
  // Every lexer error must point at source, so a missing subject fails here before the positions
  // are read.
  ASSERT_TRUE(d.subject.has_value());
  EXPECT_EQ(d.subject->start.line, c.line);
  EXPECT_EQ(d.subject->start.column, c.column);
  EXPECT_EQ(d.subject->end.column, c.end_column);
}

// Columns count from 1 and the end is exclusive. In "a = \"abc\nb = 1" the subject covers the four
// characters of "abc, its opening quote at column 5, so it runs from 5 to 9 and stops before the
// line break.
INSTANTIATE_TEST_SUITE_P(
    Table, LexerErrors,
    testing::Values(ErrCase{"UnterminatedString", "a = \"abc\nb = 1", "Unterminated template string", 1, 5, 9},
                    ErrCase{"UnterminatedStringAtEnd", "a = \"abc", "Unterminated template string", 1, 5, 9},
                    ErrCase{"UnterminatedHeredoc", "a = <<EOT\nabc\n", "Unterminated template string", 1, 5, 1},
                    ErrCase{"UnterminatedComment", "a = 1 /* x", "Unterminated comment", 1, 7, 9},
                    ErrCase{"InvalidCharacter", "a = ^", "Invalid character", 1, 5, 6},
                    ErrCase{"InvalidEncoding", "a = \xff", "Invalid character encoding", 1, 5, 6},
                    ErrCase{"InvalidEncodingInString", "a = \"x\xfe\"", "Invalid character encoding", 1, 7, 8}),
    [](const auto& info) { return info.param.name; });

}  // namespace
