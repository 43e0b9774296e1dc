/*
 * Tests the SQL text helpers: Normalize, the statement and line splitters, and Pattern's matching,
 * captures, labels and specificity. Each table lists inputs with their expected results. Splitter
 * output is normalised before it is compared, and ExpectMatches checks both whether a pattern
 * matches and what its placeholders capture. The cases show the rules: literal text compares
 * without regard to case, {name} unquotes bracketed and double-quoted names, {str} unquotes string
 * literals, {int} takes a signed integer, and {any} takes the shortest text the rest of the
 * pattern allows.
 */
#include "sim/pattern.h"

#include <gtest/gtest.h>

namespace tessaro::sim {
namespace {

TEST(Normalize, CollapsesSpaceAndDropsCommentsButKeepsLiterals) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"  SELECT\n\t@@SERVERNAME ;  ", "SELECT @@SERVERNAME"},
      {"SELECT a , b FROM t WHERE x = ( 1 )", "SELECT a,b FROM t WHERE x=(1)"},
      {"SELECT 'a  b' -- note\nFROM [my  table]", "SELECT 'a  b' FROM [my  table]"},
      {"SELECT /* one /* nested */ still */ 1", "SELECT 1"},
      {"SELECT N'it''s ; here';;", "SELECT N'it''s ; here'"},
      {"", ""},
  };
  // The cases show spaces dropped around punctuation, trailing semicolons removed, a nested block
  // comment removed whole, and text inside quotes and brackets kept exactly as written, even a
  // semicolon inside a literal.
  for (const auto& c : cases) EXPECT_EQ(Normalize(c.in), c.want) << c.in;
}

// Statements split at semicolons, lines at line feeds, neither inside a
// literal, a quoted name or a comment.
TEST(Split, AtSeparatorsOutsideQuotesAndComments) {
  struct Case {
    // Either splitter, chosen per case, so both run through the same loop.
    std::vector<std::string> (*split)(std::string_view);
    const char* in;
    std::vector<std::string> want;  // normalised
  } cases[] = {
      {SplitStatements, "USE [a;b]; SELECT ';' ; -- x;y\n ; SELECT 2", {"USE [a;b]", "SELECT ';'", "SELECT 2"}},
      {SplitLines, "USE [a\nb]\nSELECT 'x\ny' -- one\n\n/* two\nthree */ SELECT 2\r\n",
       {"USE [a\nb]", "SELECT 'x\ny'", "SELECT 2"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    // Each part is normalised before comparing, so only where the text is split matters; empty
    // statements and comment-only lines must not appear as parts.
    for (const auto& part : c.split(c.in)) got.push_back(Normalize(part));
    EXPECT_EQ(got, c.want) << c.in;
  }
}

// A pattern, a statement, whether they match and the captures.
struct MatchCase {
  const char* pattern;
  const char* sql;
  bool match;
  // The captures in pattern order, as normalised text; checked only when a match was expected and
  // found.
  std::vector<std::string> args;
};

// Takes the table by reference to an array, so N is deduced from its size.
template <size_t N>
void ExpectMatches(const MatchCase (&cases)[N]) {
  for (const auto& c : cases) {
    auto m = Pattern(c.pattern).Match(c.sql);
    EXPECT_EQ(m.has_value(), c.match) << c.pattern << " ~ " << c.sql;
    // A wrong match or miss is already reported above; captures are compared only when both sides
    // agree that there is a match.
    if (m && c.match) {
      EXPECT_EQ(m->args, c.args) << c.pattern << " ~ " << c.sql;
    }
  }
}

TEST(Pattern, MatchesAndCaptures) {
  // {name} accepts brackets with ]] standing for ], double quotes or a bare word, but no text
  // after it; {str} drops an N prefix and turns '' into '; {int} takes a sign but no fraction; an
  // {any} capture comes back normalised.
  const MatchCase cases[] = {
      {"USE {name}", "use [My]]Db]", true, {"My]Db"}},
      {"USE {name}", "USE \"quoted\"", true, {"quoted"}},
      {"USE {name}", "USE master", true, {"master"}},
      {"USE {name}", "USE master extra", false, {}},
      {"SELECT 1 FROM t WHERE n = {str}", "select 1 from T where n=N'O''Neil'", true, {"O'Neil"}},
      {"SELECT 1 FROM t WHERE n = {str}", "select 1 from T where n=O", false, {}},
      {"EXEC p @x = {int}", "EXEC p @x = -12", true, {"-12"}},
      {"EXEC p @x = {int}", "EXEC p @x = 1.5", false, {}},
      {"SELECT {any} FROM sys.databases", "SELECT name, state FROM sys.databases;", true, {"name,state"}},
      {"ALTER LOGIN {name} WITH {any}", "ALTER LOGIN [x] WITH PASSWORD = N'p', CHECK_POLICY = OFF", true,
       {"x", "PASSWORD=N'p',CHECK_POLICY=OFF"}},
      {"SELECT 'Sysadmin'", "SELECT 'sysadmin'", true, {}},
  };
  ExpectMatches(cases);
}

TEST(Pattern, AnyTakesTheShortestTextTheRestAllows) {
  // Worked case: for a{any}b{any}c on a1b2b3c, the first {any} stops at the first b and takes 1,
  // and the second must run to the final c and takes 2b3; a1b2c3 fails because 3 remains after the
  // c.
  const MatchCase cases[] = {
      {"{any}", "", true, {""}},
      {"{any}{any}", "ab", true, {"", "ab"}},
      {"{any}a", "aaaa", true, {"aaa"}},
      {"x{any}", "X", true, {""}},
      {"a{any}b{any}c", "a1b2b3c", true, {"1", "2b3"}},
      {"a{any}b{any}c", "a1b2c3", false, {}},
      {"SELECT {any} FROM {any} WHERE {any}", "SELECT a FROM b FROM c WHERE d WHERE e", true,
       {"a", "b FROM c", "d WHERE e"}},
      {"{any}{name}", "abc", true, {"", "abc"}},
      {"{any}x{int}", "1x2x3", true, {"1x2", "3"}},
      {"{any} = {str}", "a = 'x' = 'y'", true, {"a='x'", "y"}},
      {"USE {name}{any}", "USE [a]]b]c", true, {"a]b", "c"}},
      {"{any}{str}{any}", "x 'it''s' y", true, {"x ", "it's", " y"}},
  };
  ExpectMatches(cases);
}

// A statement's pattern of one statement takes no batch of it and another:
// its {any} stops at a semicolon outside literals and quoted names. A
// fault's pattern, or a statement's of several, takes any text.
TEST(Pattern, AStatementsAnyStopsAtTheNextStatement) {
  struct Case {
    const char* pattern;
    const char* sql;
    bool statement, match;
  } cases[] = {
      {"CREATE LOGIN {name} WITH {any}", "CREATE LOGIN [a] WITH PASSWORD=N'x;y' ;", true, true},
      {"CREATE LOGIN {name} WITH {any}", "CREATE LOGIN [a;b] WITH PASSWORD=N'x' ", true, true},
      {"CREATE LOGIN {name} WITH {any}", "CREATE LOGIN [a] WITH PASSWORD=N'x;y';\nSELECT 1", true, false},
      {"CREATE LOGIN {name} WITH {any}", "CREATE LOGIN [a] WITH PASSWORD=N'x;y';\nSELECT 1", false, true},
      {"SET NOCOUNT ON; SELECT {any}", "SET NOCOUNT ON; SELECT 1; SELECT 2", true, true},
  };
  // The second Pattern argument marks a statement's pattern. Semicolons inside a literal or a
  // bracketed name, or at the very end, do not stop its {any}, and a pattern holding semicolons of
  // its own still matches across them.
  for (const Case& c : cases)
    EXPECT_EQ(Pattern(c.pattern, c.statement).Match(c.sql).has_value(), c.match) << c.pattern << " ~ " << c.sql;
}

// Texts of megabytes: matching takes time in proportion to the text (a
// quadratic matcher would not finish this test).
// Long enough that a match trying every split would not end.
TEST(Pattern, LongTextsMatchInOnePass) {
  // 400,000 characters, all of which {any} must take.
  std::string values(400'000, 'x');
  auto m = Pattern("SET {any}").Match("SET " + values);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->args.at(0).size(), values.size());
  std::string froms = "SELECT a";
  while (froms.size() < 200'000) froms += " FROM t";
  EXPECT_FALSE(Pattern("SELECT {any} FROM {any} WHERE {any}").Match(froms).has_value());
  EXPECT_TRUE(Pattern("SELECT {any} FROM {any} WHERE {any}").Match(froms + " WHERE 1").has_value());
}

TEST(Pattern, LabelsNameCaptures) {
  auto m = Pattern("CREATE USER {name:user} FOR LOGIN {name:login}").Match("CREATE USER [u1] FOR LOGIN [L1]");
  ASSERT_TRUE(m.has_value());
  // A label after the colon names a capture; Get on a label no placeholder has gives an empty
  // string.
  EXPECT_EQ(m->Get("user"), "u1");
  EXPECT_EQ(m->Get("login"), "L1");
  EXPECT_EQ(m->Get("missing"), "");
}

TEST(Pattern, SpecificityCountsLiteralCharacters) {
  // The all-literal pattern must rank above the one with a placeholder.
  EXPECT_GT(Pattern("SET NOCOUNT ON").Specificity(), Pattern("SET {any}").Specificity());
}

}  // namespace
}  // namespace tessaro::sim
