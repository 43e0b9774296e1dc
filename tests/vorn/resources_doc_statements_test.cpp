// The examples of docs/resources.md against the simulator started from the
// demo's state (tests/sim/states/default.json), in document order on one
// instance: each converges (test, apply and test again, the last one
// clean), and every statement the document writes with a quoted literal
// must have the form of one the handlers printed for the examples, as
// written or with ensure "absent", wherever the program printed a
// statement that begins the same way.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/file.h"
#include "sim/pattern.h"
#include "sim/test/fixture.h"
#include "testutil/tempdir.h"
#include "vorn/testing/handler_runner.h"

namespace tessaro::vorn::testing {
namespace {

// A statement as a form: identifiers in brackets become [·], text literals
// '·' or N'·', numbers (0x... too) #, blank runs one blank. A "..." of the
// document stays as it is.
std::string docStatementShape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    char c = s[i];
    bool wordBefore = !out.empty() && (std::isalnum(static_cast<unsigned char>(out.back())) || out.back() == '_');
    if (c == 'N' && i + 1 < s.size() && s[i + 1] == '\'' && !wordBefore) {
      out += "N'\xc2\xb7'";
      i = sim::QuotedEnd(s, i + 1, '\'');
    } else if (c == '\'') {
      out += "'\xc2\xb7'";
      i = sim::QuotedEnd(s, i, '\'');
    } else if (c == '[') {
      out += "[\xc2\xb7]";
      i = sim::QuotedEnd(s, i, ']');
    } else if (std::isdigit(static_cast<unsigned char>(c)) && !wordBefore) {
      size_t j = i;
      while (j < s.size() && (std::isxdigit(static_cast<unsigned char>(s[j])) || s[j] == 'x')) ++j;
      out += "#";
      i = j;
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
      out += ' ';
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

// The form up to its first text literal: the part that says which statement
// (or parameter) it is.
std::string docStatementHead(const std::string& shape) {
  size_t at = std::min(shape.find("N'\xc2\xb7'"), shape.find("'\xc2\xb7'"));
  return shape.substr(0, at);
}

bool hasDocLiteral(const std::string& shape) { return shape.find("'\xc2\xb7'") != std::string::npos; }

// Whether a documented form stands for a printed one: the pieces between
// its "..." come in order, the first at the start when the form is a whole
// statement, anywhere when it is a part of one (a parameter).
bool docStatementMatches(const std::string& documented, const std::string& printed) {
  if (documented.empty()) return false;
  // A whole statement begins with a keyword (EXEC, CREATE, ...) or a
  // procedure's name; a part begins with a parameter's @.
  bool whole = documented[0] != '@';
  size_t from = 0;
  bool first = true;
  for (size_t start = 0; start <= documented.size();) {
    size_t dots = documented.find("...", start);
    std::string piece = documented.substr(start, dots == std::string::npos ? std::string::npos : dots - start);
    if (!piece.empty()) {
      size_t at = printed.find(piece, from);
      if (at == std::string::npos || (first && whole && at != 0)) return false;
      from = at + piece.size();
    }
    first = false;
    if (dots == std::string::npos) break;
    start = dots + 3;
  }
  return true;
}

// A statement the document shows, with the section it stands in.
struct DocStatement {
  std::string section, text;
};

// The code spans of the document that are T-SQL, by section, the example
// configurations (the ```hcl blocks) of its resource and block sections in
// document order, and the scripts they run (the ```sql blocks whose first
// line is "-- scripts/NAME"), by file name.
struct DocStatementsAndExamples {
  std::vector<DocStatement> statements;
  std::vector<std::string> examples;
  std::map<std::string, std::string> scripts;
};

DocStatementsAndExamples readDocStatements(const std::string& doc) {
  static const std::regex heading(R"(^#{2,4} (resource|block) `([a-z_.]+)`)");
  static const std::regex span("`([^`]+)`");
  static const std::regex tsql(R"(^(EXEC|CREATE|ALTER|DROP|GRANT|REVOKE|DENY|sp_|msdb\.|@)[^ ]*)");
  DocStatementsAndExamples out;
  std::istringstream in(doc);
  std::string section, example, prose, fence;  // fence: the open block's language
  // The code spans of a section's text, which may run over a line end.
  auto flush = [&] {
    for (std::sregex_iterator it(prose.begin(), prose.end(), span), end; it != end; ++it) {
      std::string text = (*it)[1].str();
      std::replace(text.begin(), text.end(), '\n', ' ');
      if (std::regex_search(text, tsql)) out.statements.push_back({section, text});
    }
    prose.clear();
  };
  std::smatch m;
  for (std::string line; std::getline(in, line);) {
    if (!fence.empty()) {
      if (line == "```") {
        if (fence == "hcl" && !section.empty()) out.examples.push_back(example);
        if (fence == "sql" && example.starts_with("-- scripts/"))
          out.scripts[example.substr(11, example.find('\n') - 11)] = example;
        fence.clear();
      } else {
        example += line + "\n";
      }
    } else if (line == "```hcl" || line == "```sql") {
      fence = line.substr(3);
      example.clear();
    } else if (line.starts_with("#")) {
      flush();
      section = std::regex_search(line, m, heading) ? m[1].str() + " " + m[2].str() : "";
    } else if (!section.empty()) {
      prose += line + "\n";
    }
  }
  flush();
  return out;
}

// Each documented statement with a literal that the program's statements
// contradict: one text each, with what the program printed instead.
std::vector<std::string> contradictedDocStatements(const std::vector<DocStatement>& documented,
                                                   const std::set<std::string>& printed, size_t* checked) {
  std::vector<std::string> out;
  *checked = 0;
  for (const auto& d : documented) {
    std::string shape = docStatementShape(d.text);
    if (!hasDocLiteral(shape)) continue;
    std::string head = docStatementHead(shape);
    std::vector<std::string> sameHead;
    bool matched = false;
    for (const auto& p : printed) {
      std::string ps = docStatementShape(p);
      if (!docStatementMatches(head, ps)) continue;
      sameHead.push_back(p);
      matched = matched || docStatementMatches(shape, ps);
    }
    if (sameHead.empty()) continue;  // the examples make no such statement
    ++*checked;
    if (!matched) out.push_back(d.section + ": `" + d.text + "`; the program prints: " + sameHead.front());
  }
  return out;
}

// The example with ensure "absent" in each of its resource blocks.
std::string absentDocExample(const std::string& example) {
  static const std::regex open(R"((^|\n)(resource "[^"]+" "[^"]+" \{\n))");
  return std::regex_replace(example, open, "$1$2  ensure = \"absent\"\n");
}

// An example by its first line, without the brace: resource "login" "app_reader".
std::string exampleName(const std::string& example) {
  std::string first = example.substr(0, example.find('\n'));
  if (first.ends_with(" {")) first.resize(first.size() - 2);
  return first;
}

// What the examples made: the statements the handlers printed, and each
// example that did not converge, with why.
struct ExampleRuns {
  std::set<std::string> printed;
  std::vector<std::string> problems;
};

// The configuration folder on disk (sqlcmd reads a script itself) and the
// tests' stand-in sqlcmd on PATH.
class ResourcesDocStatementsTest : public HandlerRunner {
 protected:
  void SetUp() override {
    HandlerRunner::SetUp();
    SetFS(std::make_shared<base::DiskFS>(config_.path()));
    env_.Set("PATH", std::string(FAKE_SQLCMD_DIR) + ":/usr/bin:/bin");
    env_.Unset("FAKE_SQLCMD_RECORD");
    env_.Unset("FAKE_SQLCMD_FLOOD");
    env_.Unset("SQLCMDPASSWORD");
  }

  std::string readResourcesDoc() {
    auto text = base::ReadFile(sim::test::SourcePath("docs/resources.md"));
    EXPECT_TRUE(text.has_value());
    return text ? *text : std::string();
  }

  void writeConfig(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(config_ / path).parent_path());
    std::ofstream(config_ / path) << text;
  }

  // Every example in document order on one simulator started from the
  // demo's state, with the credentials the examples name in the vault and
  // the scripts the document shows in scripts/: test, apply and test
  // again, each pass without an error and the last one clean. Then each
  // example's test pass with ensure "absent", in reverse order (a SQL
  // script cannot be absent).
  ExampleRuns runDocExamples(const DocStatementsAndExamples& doc) {
    Start(sim::test::DefaultState());
    StoreCredential("app-reader", "Reader-Pa55word", "app_reader");
    StoreCredential("app-writer", "Writer-Pa55word", "app_writer");
    StoreCredential("remote-appuser", "Remote-Pa55word", "appuser");
    for (const auto& [name, text] : doc.scripts) writeConfig("scripts/" + name, text);
    ExampleRuns out;
    auto add = [&](const Pass& p) {
      for (const auto& s : p.Shown()) out.printed.insert(s);
    };
    for (const auto& e : doc.examples) {
      writeConfig("example.hcl", e);
      std::string problem;
      for (const char* pass : {"test", "apply", "test again"}) {
        Pass p = RunFiles({"example.hcl"}, std::string_view(pass) == "apply");
        add(p);
        if (problem.empty() && p.Error()) problem = std::string(pass) + ": " + p.Error().Message();
        if (problem.empty() && std::string_view(pass) == "test again" && p.Dirty())
          problem = "the test after apply still finds differences:\n" + p.log;
      }
      if (!problem.empty()) out.problems.push_back(exampleName(e) + ": " + problem);
    }
    for (auto e = doc.examples.rbegin(); e != doc.examples.rend(); ++e) {
      if (e->find("resource \"sql_script\"") != std::string::npos) continue;
      writeConfig("example.hcl", absentDocExample(*e));
      add(RunFiles({"example.hcl"}, false));
    }
    return out;
  }

  testutil::TempDir config_;
  testutil::Env env_;
};

TEST_F(ResourcesDocStatementsTest, EveryExampleConvergesOnTheDemoState) {
  DocStatementsAndExamples doc = readDocStatements(readResourcesDoc());
  ASSERT_GT(doc.examples.size(), 20u);
  ASSERT_TRUE(doc.scripts.contains("audit_table.sql"));
  std::string all;
  for (const auto& p : runDocExamples(doc).problems) all += p + "\n";
  EXPECT_EQ(all, "");
}

TEST_F(ResourcesDocStatementsTest, TheStatementsShownAreThoseTheHandlersPrint) {
  DocStatementsAndExamples doc = readDocStatements(readResourcesDoc());
  ASSERT_GT(doc.examples.size(), 20u);
  std::set<std::string> printed = runDocExamples(doc).printed;
  size_t checked = 0;
  std::vector<std::string> problems = contradictedDocStatements(doc.statements, printed, &checked);
  std::string all;
  for (const auto& p : problems) all += p + "\n";
  EXPECT_EQ(all, "");
  // Most statements with a literal are made by some example.
  EXPECT_GE(checked, 10u);
}

TEST(ResourcesDocStatementShape, LiteralsNamesAndNumbersBecomeForms) {
  struct Case {
    const char* documented;
    const char* printed;
    bool matches;
  };
  const Case cases[] = {
      {"EXEC sp_addsrvrolemember @loginame=N'x', @rolename=N'dbcreator';",
       "EXEC sp_addsrvrolemember @loginame=N'app_reader', @rolename=N'dbcreator';", true},
      {"EXEC sp_addsrvrolemember @loginame='x', @rolename='dbcreator';",
       "EXEC sp_addsrvrolemember @loginame=N'app_reader', @rolename=N'dbcreator';", false},
      {"CREATE LOGIN [x] WITH PASSWORD=N'_masked_' , SID=...;",
       "CREATE LOGIN [a]]b] WITH PASSWORD=N'_masked_' , SID=0x1F2E;", true},
      {"EXEC sp_add_job @job_name=N'J', ...", "EXEC sp_add_job @job_name=N'it''s', @enabled=1", true},
      {"@notify_email_operator_name=N'DBA'", "EXEC sp_update_job @job_name=N'J', @notify_email_operator_name=N'DBA'",
       true},
      {"@notify_email_operator_name='DBA'", "EXEC sp_update_job @job_name=N'J', @notify_email_operator_name=N'DBA'",
       false},
      {"GRANT SELECT TO [app];", "REVOKE SELECT FROM [app];", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(docStatementMatches(docStatementShape(c.documented), docStatementShape(c.printed)), c.matches)
        << c.documented << " / " << c.printed;
}

TEST(ResourcesDocStatementShape, AContradictedStatementIsNamedWithWhatTheProgramPrints) {
  const std::set<std::string> printed = {"EXEC sp_addsrvrolemember @loginame=N'app', @rolename=N'dbcreator';",
                                         "DROP LOGIN [app];"};
  const std::vector<DocStatement> documented = {
      {"resource server_role_member", "EXEC sp_addsrvrolemember @loginame='x', @rolename='dbcreator';"},
      {"resource login", "DROP LOGIN [x];"},                        // no literal: not compared
      {"resource linked_server", "EXEC sp_dropserver 'X', 'droplogins';"},  // not printed: not compared
  };
  size_t checked = 0;
  EXPECT_EQ(contradictedDocStatements(documented, printed, &checked),
            (std::vector<std::string>{"resource server_role_member: `EXEC sp_addsrvrolemember @loginame='x', "
                                      "@rolename='dbcreator';`; the program prints: EXEC sp_addsrvrolemember "
                                      "@loginame=N'app', @rolename=N'dbcreator';"}));
  EXPECT_EQ(checked, 1u);
}

TEST(ResourcesDocStatementShape, AbsentExamplesGetEnsureInEveryResourceBlock) {
  EXPECT_EQ(absentDocExample("resource \"a\" \"b\" {\n  x = 1\n}\n\nresource \"c\" \"d\" {\n}\n"),
            "resource \"a\" \"b\" {\n  ensure = \"absent\"\n  x = 1\n}\n\nresource \"c\" \"d\" {\n  ensure = "
            "\"absent\"\n}\n");
  EXPECT_EQ(absentDocExample("login \"a\" {\n}\n"), "login \"a\" {\n}\n");
}

}  // namespace
}  // namespace tessaro::vorn::testing
