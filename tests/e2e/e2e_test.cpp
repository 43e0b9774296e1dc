// The program end to end: a configuration folder, its state and a command
// give an exit status, console lines, the simulator's journal and the
// audit file. tessaro runs as a child process with a private home and
// working folder; the simulator runs in this process.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include "base/format.h"
#include "e2e/e2e_fixture.h"
#include "sim/test/fixture.h"
#include "testutil/occurrences.h"
#include "testutil/tempdir.h"

extern char** environ;

namespace tessaro::e2e {
namespace {

// True while some thread of the process waits in poll (for a reply).
bool Polling(pid_t pid) {
  std::error_code ec;
  for (const auto& t : fs::directory_iterator(base::Sprintf("/proc/%d/task", pid), ec)) {
    if (Slurp(t.path().string() + "/wchan").find("poll") != std::string::npos) return true;
  }
  return false;
}

// The soft and hard core file limits of pid as /proc shows them.
std::string CoreLimit(pid_t pid) {
  std::istringstream in(Slurp(base::Sprintf("/proc/%d/limits", pid)));
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("Max core file size")) {
      std::istringstream words(line.substr(18));
      std::string soft, hard;
      words >> soft >> hard;
      return soft + " " + hard;
    }
  return "";
}

TEST_F(E2ETest, FreshTestReportsDifferencesAndChangesNothing) {
  Config("targets.hcl", Target("sim"));
  Config("defaults.hcl", "resource \"configuration\" \"cost threshold for parallelism\" {\n  value = 50\n}\n");
  Outcome o = Run({"test"});
  if (HandlersMissing(o)) GTEST_SKIP() << "pending: the resource handlers";
  EXPECT_EQ(o.status, 0) << o.out;
  EXPECT_NE(o.out.find("Processing 1 target from 'targets.hcl'"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("Done."), std::string::npos);
  EXPECT_EQ(AuditText(), "");  // the file exists, empty, in a test pass
}

TEST_F(E2ETest, ApplyThenTestFindsNothingLeft) {
  Config("targets.hcl", Target("sim"));
  Config("defaults.hcl", "resource \"configuration\" \"cost threshold for parallelism\" {\n  value = 50\n}\n");
  Outcome a = Run({"apply", "--confirm"});
  if (HandlersMissing(a)) GTEST_SKIP() << "pending: the resource handlers";
  EXPECT_EQ(a.status, 0) << a.out;
  std::string audit = AuditText();
  EXPECT_NE(audit.find("\"cmd\":"), std::string::npos) << audit;
  EXPECT_EQ(audit.find("Simulat0r!"), std::string::npos);
  EXPECT_EQ(a.out.find("Simulat0r!"), std::string::npos);
  Outcome t = Run({"test"});
  EXPECT_EQ(t.status, 0) << t.out;
  EXPECT_EQ(AuditText(), audit);  // the second test pass audits nothing
}

// The shipped state's Agent has no history limits set: the server returns
// NULL for them, which reads as not set.
TEST_F(E2ETest, TheDocumentedAgentExampleConvergesWhereNoHistoryLimitIsSet) {
  Config("targets.hcl", Target("sim"));
  Config("defaults.hcl", "resource \"agent\" \"history\" {\n  max_history     = 5000\n  max_job_history = 500\n}\n");
  Outcome t = Run({"test"});
  EXPECT_EQ(t.status, 0) << t.out;
  EXPECT_NE(t.out.find("Agent: Max History Rows is not set, should be 5,000\r\n"), std::string::npos) << t.out;
  Outcome a = Run({"apply", "--confirm"});
  EXPECT_EQ(a.status, 0) << a.out;
  Outcome again = Run({"test"});
  EXPECT_EQ(again.status, 0) << again.out;
  EXPECT_EQ(again.out.find("Agent: "), std::string::npos) << again.out;
}

TEST_F(E2ETest, APushNoScriptHasFailsNamingTheFile) {
  Config("targets.hcl", Target("sim"));
  Config("defaults.hcl", "resource \"configuration\" \"cost threshold for parallelism\" {\n  value = 50\n}\n");
  for (const char* command : {"test", "apply"}) {
    Outcome o = Run({command, "--push", "nosuch.sql"});
    EXPECT_EQ(o.status, 1) << command << ": " << o.out;
    EXPECT_TRUE(o.out.ends_with("ERROR push file didn't match: nosuch.sql\r\n")) << command << ": " << o.out;
  }
  EXPECT_EQ(AuditText(), "");  // nothing ran
}

TEST_F(E2ETest, ExampleTestShowsEveryStatementApplyRuns) {
  fs::copy(sim::test::SourcePath("examples/config"), dir_ / "config", fs::copy_options::recursive);
  std::string targets = Slurp(dir_ / "config/targets.hcl.in");
  for (size_t at; (at = targets.find("@PORT@")) != std::string::npos;)
    targets.replace(at, 6, std::to_string(server_->port()));
  Config("targets.hcl", targets);
  Vault("app-reader", "app_reader", "Reader-Pa55word");
  Outcome test = Run({"test", "--verbose"});
  ASSERT_EQ(test.status, 0) << test.out;
  Outcome apply = Run({"apply", "--confirm", "--verbose"});
  ASSERT_EQ(apply.status, 0) << apply.out;
  std::vector<std::string> shown = SQLStatements(test.out), ran = SQLStatements(apply.out);
  EXPECT_FALSE(ran.empty()) << apply.out;
  EXPECT_EQ(shown, ran) << "test:\n" << test.out << "\napply:\n" << apply.out;
  Outcome again = Run({"test", "--verbose"});
  EXPECT_EQ(again.status, 0) << again.out;
  EXPECT_EQ(SQLStatements(again.out), std::vector<std::string>{}) << again.out;
}

// The example files of a document: each ```hcl block after the heading
// "## Example" whose first line is "# PATH" (a path in the configuration
// folder), by path.
std::map<std::string, std::string> DocumentedExampleFiles(const std::string& doc) {
  std::map<std::string, std::string> files;
  size_t at = doc.find("\n## Example\n");
  while (at != std::string::npos && (at = doc.find("```hcl\n# ", at)) != std::string::npos) {
    size_t start = at + 7, end = doc.find("\n```", start);
    if (end == std::string::npos) break;
    std::string body = doc.substr(start, end + 1 - start);
    std::string path = body.substr(2, body.find('\n') - 2);
    if (path.ends_with(".hcl") && path.find(' ') == std::string::npos) files[path] = body;
    at = end;
  }
  return files;
}

// The lines indented by four blanks right after the paragraph of a document
// that ends with intro, without their indentation.
std::vector<std::string> DocumentedLinesAfter(const std::string& doc, const std::string& intro) {
  std::vector<std::string> lines;
  size_t at = doc.find(intro + "\n\n");
  if (at == std::string::npos) return lines;
  std::istringstream in(doc.substr(at + intro.size() + 2));
  for (std::string line; std::getline(in, line) && line.starts_with("    ");) lines.push_back(line.substr(4));
  return lines;
}

// The two servers of the example of docs/configuration.md, in the domain
// CORP: default instances on the computers SQLPROD01 and SQLQA01.
sim::State DocumentedExampleServer(const std::string& computer) {
  sim::State s = sim::test::DefaultState();
  auto& p = s.doc()["properties"];
  p["server_name"] = computer;
  p["machine_name"] = computer;
  p["instance_name"] = "";
  p["default_domain"] = "CORP";
  return s;
}

// The example of docs/configuration.md as it stands: its files written into
// the configuration folder, its two addresses pointed at two simulators,
// its credentials in the vault; what the document says of it holds.
TEST_F(E2ETest, DocumentedConfigurationExampleRuns) {
  const std::string doc = Slurp(sim::test::SourcePath("docs/configuration.md"));
  std::map<std::string, std::string> files = DocumentedExampleFiles(doc);
  ASSERT_EQ(files.size(), 6u) << doc;
  auto prod = sim::test::StartServer(DocumentedExampleServer("SQLPROD01"));
  auto qa = sim::test::StartServer(DocumentedExampleServer("SQLQA01"));
  ASSERT_TRUE(prod && qa);
  std::string& targets = files["targets.hcl"];
  for (auto [address, port] : {std::pair{"sqlprod01.corp.example,1433", prod->port()},
                               std::pair{"sqlqa01.corp.example,1433", qa->port()}}) {
    size_t at = targets.find(address);
    ASSERT_NE(at, std::string::npos) << targets;
    targets.replace(at, std::string(address).size(), base::Sprintf("127.0.0.1,%d", port));
  }
  for (const auto& [path, text] : files) Config(path, text);
  Vault("sa-corp", "sa", "Simulat0r!");
  Vault("sa-qa", "sa", "Simulat0r!");

  // The variables, with the files that set them, as the document shows them.
  Outcome vars = Run({"test", "--vars"});
  ASSERT_EQ(vars.status, 0) << vars.out;
  std::vector<std::string> shown = DocumentedLinesAfter(doc, "`tessaro test --vars` shows, among its lines:");
  std::vector<std::string> winner =
      DocumentedLinesAfter(doc, "every file that set it, the last one being the one that counts:");
  ASSERT_EQ(shown.size(), 3u);
  ASSERT_EQ(winner.size(), 1u);
  shown.push_back(winner[0]);
  for (const auto& line : shown) EXPECT_NE(vars.out.find(line + "\r\n"), std::string::npos) << line << "\n" << vars.out;

  Outcome apply = Run({"apply", "--confirm"});
  ASSERT_EQ(apply.status, 0) << apply.out;
  auto database = [](sim::Server& s, const std::string& name) {
    return s.WithState([&](sim::State& st) {
      for (const auto& db : st.doc()["databases"])
        if (db["name"] == name) return db;
      return sim::Json();
    });
  };
  struct Want {
    sim::Server* server;
    const char *name, *recovery;
  };
  for (const Want& w : {Want{prod.get(), "orders", "FULL"}, Want{qa.get(), "orders_qa", "SIMPLE"}}) {
    sim::Json db = database(*w.server, w.name);
    ASSERT_TRUE(db.is_object()) << w.name << "\n" << apply.out;
    EXPECT_EQ(db.value("recovery_model", ""), w.recovery) << w.name;
    EXPECT_NE(db.dump().find("\"app_reader\""), std::string::npos) << db.dump();
  }
  EXPECT_FALSE(database(*prod, "orders_qa").is_object());
  EXPECT_FALSE(database(*qa, "orders").is_object());
  Outcome again = Run({"test", "--verbose"});
  EXPECT_EQ(again.status, 0) << again.out;
  EXPECT_EQ(SQLStatements(again.out), std::vector<std::string>{}) << again.out;

  // A tag without its file fails its target with the system's words.
  fs::remove(dir_ / "config/tags/qa.hcl");
  Outcome missing = Run({"test"});
  EXPECT_EQ(missing.status, 1) << missing.out;
  EXPECT_NE(missing.out.find("error getting config files for qa: tag \"qa\" (targets.hcl:14): file not found: tags/qa.hcl"),
            std::string::npos)
      << missing.out;
  EXPECT_NE(doc.find("\"error getting config files for qa: tag \"qa\" (targets.hcl:14): file not found: tags/qa.hcl\""),
            std::string::npos);
}

TEST_F(E2ETest, AServerRefusalIsSaidInTheServersWordsAtItsResource) {
  Config("targets.hcl", Target("sim"));
  Config("defaults.hcl", "\nresource \"configuration\" \"cost threshold for parallelism\" {\n  value = 50\n}\n");
  sim::Fault f;
  f.text = "{any}sp_configure{any}";
  f.number = 15123;
  f.message = "The configuration option 'cost threshold for parallelism' does not exist.";
  server_->faults().Add(f);
  const std::string said = "ERROR [sim] configuration::cost threshold for parallelism (defaults.hcl:2): setting "
                           "'cost threshold for parallelism' to 50: The configuration option 'cost threshold for "
                           "parallelism' does not exist.\r\n";
  Outcome o = Run({"apply", "--confirm"});
  EXPECT_EQ(o.status, 1) << o.out;
  EXPECT_NE(o.out.find(said), std::string::npos) << o.out;
  EXPECT_EQ(o.out.find("db.exec"), std::string::npos) << o.out;
  // --debug keeps the chain of the steps.
  Outcome debug = Run({"apply", "--confirm", "--debug"});
  EXPECT_NE(debug.out.find("(defaults.hcl:2): setting 'cost threshold for parallelism' to 50: db.exec: The configuration option"), std::string::npos)
      << debug.out;
}

TEST_F(E2ETest, DependencyFaultsAreSaidOnce) {
  Config("targets.hcl", Target("sim"));
  Config("defaults.hcl",
         "resource \"login\" \"a\" {\n  depends_on = [\"/login/b\"]\n}\nresource \"login\" \"b\" {\n"
         "  depends_on = [\"/login/a\"]\n}\nresource \"login\" \"c\" {\n  depends_on = [\"/login/zz\"]\n}\n");
  Outcome o = Run({"test"});
  EXPECT_EQ(o.status, 1) << o.out;
  auto count = [&](const std::string& text) {
    size_t n = 0;
    for (size_t at = o.out.find(text); at != std::string::npos; at = o.out.find(text, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("depends_on \"/login/zz\" matches no resource (defaults.hcl:8)"), 1u) << o.out;
  EXPECT_EQ(count("depends_on cycle: login::a (defaults.hcl:1) -> login::b (defaults.hcl:4) -> login::a"), 1u)
      << o.out;
  EXPECT_EQ(o.out.find("error sorting"), std::string::npos) << o.out;
}

TEST_F(E2ETest, LoginWithoutSysadminIsSkipped) {
  server_->WithState([](sim::State& s) {
    s.doc()["logins"].push_back({{"name", "app"}, {"type", "sql"}, {"password", "pw"}, {"sysadmin", false}});
  });
  Vault("app", "app", "pw");
  Config("targets.hcl", base::Sprintf("target \"sim\" {\n  fqdn = \"127.0.0.1,%d\"\n  tessaro_credential = \"app\"\n}\n",
                                      server_->port()));
  Outcome o = Run({"test", "-v"});
  EXPECT_EQ(o.status, 0) << o.out;
  EXPECT_NE(o.out.find("not sysadmin; skipping"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("Targets: Tested: 0  Skipped: 1  Total Rules: 0"), std::string::npos) << o.out;
}

TEST_F(E2ETest, UnreachableMappedTargetFailsAfterTheOthers) {
  // The third is known to the domain map, so selection does not poll it.
  // Same address, different databases: two targets.
  Config("targets.hcl",
         Target("one") + Target("two", 0, "  database = \"master\"\n") + Target("gone", 1, "  connect_timeout = 2\n"));
  Config("state/domain_map.ndjson",
         "{\"target\":\"gone\",\"computer\":\"GONE\",\"domain\":\"SIMDOM\",\"azure\":false}\r\n");
  Outcome o = Run({"test"});
  EXPECT_EQ(o.status, 1) << o.out;
  // The address it tried, without the labels of the steps.
  EXPECT_NE(o.out.find("ERROR [gone] connect 127.0.0.1,1: "), std::string::npos) << o.out;
  EXPECT_TRUE(o.out.ends_with("ERROR errors occurred\r\n")) << o.out;
  EXPECT_EQ(o.out.find("Targets:"), std::string::npos);
}

TEST_F(E2ETest, FirstTargetFailingWithOneWorkerContactsNoOther) {
  Config("targets.hcl", Target("gone", 1, "  connect_timeout = 2\n") + Target("one"));
  Config("state/domain_map.ndjson",
         "{\"target\":\"gone\",\"computer\":\"GONE\",\"domain\":\"SIMDOM\",\"azure\":false}\r\n"
         "{\"target\":\"one\",\"computer\":\"SIMHOST\",\"instance\":\"SIM1\",\"domain\":\"SIMDOM\",\"azure\":false}\r\n");
  Outcome o = Run({"test"});
  EXPECT_EQ(o.status, 1) << o.out;
  EXPECT_EQ(Logins(), 0u);
  EXPECT_NE(o.out.find("\r\nWARN  targets not processed: one\r\nERROR errors occurred\r\n"), std::string::npos)
      << o.out;
}

TEST_F(E2ETest, UnknownUnreachableTargetFailsSelection) {
  Config("targets.hcl", Target("gone", 1, "  connect_timeout = 2\n"));
  Outcome o = Run({"test"});
  EXPECT_EQ(o.status, 1) << o.out;
  // The target and its address, then the connection's own failure with the
  // address it tried and the driver's words.
  EXPECT_NE(o.out.find("Polling servers without a domain mapping...\r\nERROR poll [gone 127.0.0.1,1]: "),
            std::string::npos)
      << o.out;
  EXPECT_NE(o.out.find("connect 127.0.0.1,1: "), std::string::npos) << o.out;
}

TEST_F(E2ETest, NewTargetIsPolledOnce) {
  Config("targets.hcl", Target("sim"));
  Outcome first = Run({"list"});
  size_t logins = Logins();
  EXPECT_GE(logins, 1u);
  EXPECT_NE(Slurp(dir_ / "config/state/domain_map.ndjson").find("\"target\":\"sim\""), std::string::npos);
  Run({"list"});
  EXPECT_EQ(Logins(), logins) << first.out;  // the second run finds it in the map
}

TEST_F(E2ETest, FiltersPollOnlyWhatTheyMustAndNameWhatDidNotMatch) {
  // "gone" cannot be reached: only a selection that polls it fails.
  Config("targets.hcl", Target("sim") + Target("gone", 1, "  connect_timeout = 2\n"));
  Outcome byName = Run({"test", "--target", "SIM"});
  EXPECT_EQ(byName.status, 0) << byName.out;
  EXPECT_NE(byName.out.find("Target Filter: SIM\r\n"), std::string::npos);
  Outcome none = Run({"test", "--target", "nosuch"});
  EXPECT_EQ(none.status, 1);
  EXPECT_TRUE(none.out.ends_with("ERROR target filter didn't match: nosuch (the known targets, nearest first: gone, "
                                 "sim)\r\n"))
      << none.out;
  Outcome tag = Run({"test", "--tag", "prod"});  // every target is mapped first
  EXPECT_EQ(tag.status, 1);
  EXPECT_NE(tag.out.find("ERROR poll [gone 127.0.0.1,1]: "), std::string::npos) << tag.out;
}

// A target's name typed without --target is refused: apply --confirm
// would otherwise change every target. Nothing is read from a server.
// test never runs sqlcmd: a script that should run is shown with a warning
// that apply needs the tool, and the next target is tested too.
TEST_F(E2ETest, TestWithoutSqlcmdWarnsAndGoesOnToTheNextTarget) {
  auto second = sim::test::StartServer(sim::test::DefaultState());
  ASSERT_NE(second, nullptr);
  Config("targets.hcl", Target("first") + Target("second", second->port()));
  Config("defaults.hcl", "resource \"sql_script\" \"s\" {\n  test_query = \"SELECT 1 FROM sys.tables WHERE name = 'audit'\"\n"
                         "  script_file = \"s.sql\"\n}\n");
  Config("scripts/s.sql", "SELECT 1\nGO\n");
  Outcome o = Run({"test"});
  EXPECT_EQ(o.status, 0) << o.out;
  const std::string warning = "] sqlcmd not found in path: apply needs sqlcmd to run the script 's.sql'\r\n";
  size_t warnings = 0;
  for (size_t at = o.out.find(warning); at != std::string::npos; at = o.out.find(warning, at + 1)) ++warnings;
  EXPECT_EQ(warnings, 2u) << o.out;
  EXPECT_EQ(o.out.find("ERROR"), std::string::npos) << o.out;
  Outcome apply = Run({"apply", "--confirm"});
  EXPECT_EQ(apply.status, 1) << apply.out;
  EXPECT_NE(apply.out.find("sqlcmd not found in path\r\n"), std::string::npos) << apply.out;
}

TEST_F(E2ETest, ATargetNameWithoutTheFlagIsRefusedBeforeAnythingIsSent) {
  auto test = sim::test::StartServer(sim::test::DefaultState());
  ASSERT_NE(test, nullptr);
  Config("targets.hcl", Target("prod") + Target("test", test->port()));
  Config("defaults.hcl", "resource \"configuration\" \"cost threshold for parallelism\" {\n  value = 50\n}\n");
  Outcome o = Run({"apply", "prod", "--confirm"});
  EXPECT_EQ(o.status, 1) << o.out;
  EXPECT_NE(o.out.find("Error: unexpected argument \"prod\" for \"tessaro apply\": a target is selected with "
                       "--target prod\n"),
            std::string::npos)
      << o.out;
  EXPECT_TRUE(Sent().empty());
  EXPECT_TRUE(test->journal().Entries().empty());
  EXPECT_FALSE(fs::exists(dir_ / "logs"));
}

// A filter that matches nothing lists the names it could have matched,
// the nearest to it first.
TEST_F(E2ETest, AFilterThatMatchesNothingListsTheKnownNamesNearestFirst) {
  auto second = sim::test::StartServer(sim::test::DefaultState());
  ASSERT_NE(second, nullptr);
  Config("targets.hcl", Target("sales-test", 0, "  tags = [\"test\", \"east\"]\n") +
                            Target("sales-prod", second->port(), "  tags = [\"prod\"]\n"));
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--tag", "prd"}, "tag filter didn't match: prd (the known tags, nearest first: prod, east, test)"},
      {{"--target", "sales-prd"},
       "target filter didn't match: sales-prd (the known targets, nearest first: sales-prod, sales-test)"},
  };
  for (const auto& [filter, message] : cases) {
    std::vector<std::string> args = {"list"};
    args.insert(args.end(), filter.begin(), filter.end());
    Outcome o = Run(args);
    EXPECT_EQ(o.status, 1) << o.out;
    EXPECT_TRUE(o.out.ends_with("ERROR " + message + "\r\n")) << o.out;
  }
}

TEST_F(E2ETest, SyntaxErrorNamesFileLineAndColumnAndAppliesNothing) {
  Config("targets.hcl", Target("sim"));
  Config("defaults.hcl", "resource \"configuration\" \"x\" {\n  value = = 1\n}\n");
  Outcome o = Run({"apply", "--confirm"});
  EXPECT_EQ(o.status, 1) << o.out;
  EXPECT_NE(o.out.find("defaults.hcl:2,11-12"), std::string::npos) << o.out;
  EXPECT_EQ(AuditText(), "");
  for (const auto& text : Sent("batch")) EXPECT_EQ(text.find("sp_configure"), std::string::npos) << text;
}

// A default file that names a resource by a variable stops the run with the
// words docs/configuration.md quotes, at the variable's place, even where
// the variable is declared; nothing is sent.
TEST_F(E2ETest, AVariableNamingAResourceOfADefaultFileStopsTheRunAsDocumented) {
  const std::string doc = Slurp(sim::test::SourcePath("docs/configuration.md"));
  const std::string lead = "composite block stops the run with `";
  size_t at = doc.find(lead);
  ASSERT_NE(at, std::string::npos);
  std::string quoted = doc.substr(at + lead.size(), doc.find('`', at + lead.size()) - at - lead.size());
  quoted.replace(quoted.find("NAME"), 4, "db");
  Config("targets.hcl", Target("sim"));
  Config("defaults.hcl", "variable \"db\" {\n  value = \"app\"\n}\n"
                         "resource \"schema\" \"stage\" {\n  database = db\n  schema   = \"stage\"\n}\n");
  Outcome o = Run({"apply", "--confirm"});
  EXPECT_EQ(o.status, 1) << o.out;
  EXPECT_NE(o.out.find("defaults.hcl:5,14-16: Unknown variable; " + quoted), std::string::npos) << o.out;
  for (const auto& text : Sent("batch")) EXPECT_EQ(text.find("CREATE SCHEMA"), std::string::npos) << text;
}

TEST_F(E2ETest, AFailingResourceIsNamedWithItsFileAndLine) {
  Config("targets.hcl", Target("sim"));
  Config("defaults.hcl", "# alerts\n\nresource \"agent_alert\" \"sev17\" {\n  severity = 17\n"
                         "  delay_between_responses = \"9999999999h\"\n}\n");
  Outcome o = Run({"test"});
  EXPECT_EQ(o.status, 1) << o.out;
  EXPECT_NE(o.out.find("ERROR [sim] agent_alert::sev17 (defaults.hcl:3): time: invalid duration"), std::string::npos)
      << o.out;
  EXPECT_EQ(o.out.find("[sim] [sim]"), std::string::npos) << o.out;  // the target is named once
}

TEST_F(E2ETest, HangingLoginEndsAfterTheConnectTimeout) {
  Config("targets.hcl", Target("sim", 0, "  connect_timeout = 1\n"));
  sim::Fault f;
  f.recogniser = "login";
  f.action = sim::Fault::Action::Hang;
  server_->faults().Add(f);
  Outcome o = Run({"test"});
  EXPECT_EQ(o.status, 1) << o.out;
  EXPECT_NE(o.out.find(base::Sprintf("ERROR poll [sim 127.0.0.1,%d]: ", server_->port())), std::string::npos) << o.out;
}

TEST_F(E2ETest, HangingQueryEndsOnInterrupt) {
  Config("targets.hcl", Target("sim"));
  // Known to the map: the first connection is the target's own, whose
  // first query hangs.
  Config("state/domain_map.ndjson",
         "{\"target\":\"sim\",\"computer\":\"SIMHOST\",\"instance\":\"SIM1\",\"domain\":\"SIMDOM\",\"azure\":false}\r\n");
  sim::Fault f;
  f.text = "SELECT @@SERVERNAME AS [InstanceName], {any}";
  f.action = sim::Fault::Action::Hang;
  f.times = 1;
  server_->faults().Add(f);
  Child c(dir_.path(), {TESSARO_BIN, "apply", "--confirm"}, "");
  ASSERT_GT(c.pid(), 0);
  // Once logged in and waiting in poll for a while, the query is on the
  // wire and unanswered.
  while (Logins() == 0) std::this_thread::yield();
  for (int stable = 0; stable < 5;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stable = Polling(c.pid()) ? stable + 1 : 0;
  }
  kill(c.pid(), SIGINT);
  Outcome o = c.Wait();
  EXPECT_EQ(o.status, 130) << o.out;
  EXPECT_TRUE(o.out.ends_with("ERROR interrupted\r\n")) << o.out;
  bool cancelled = false;
  for (const auto& e : server_->journal().Entries()) cancelled = cancelled || e.outcome == "cancelled";
  EXPECT_TRUE(cancelled);
  std::string audit = AuditText();
  EXPECT_TRUE(audit.empty() || audit.ends_with("\n"));
}

// A core file would hold the passwords a run reads: the running program
// has marked itself not dumpable and has no core limit left, unless the
// debug variable asks for dumps. The limit shows in /proc; it is set only
// once the process is not dumpable.
TEST_F(E2ETest, TheRunningProgramLeavesNoCoreFile) {
  struct rlimit old {};
  ASSERT_EQ(getrlimit(RLIMIT_CORE, &old), 0);
  if (old.rlim_max == 0) GTEST_SKIP() << "core files are off for this test already";
  struct rlimit some {old.rlim_max == RLIM_INFINITY ? 1 << 20 : old.rlim_max, old.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_CORE, &some), 0);
  Config("targets.hcl", Target("sim"));
  Config("state/domain_map.ndjson",
         "{\"target\":\"sim\",\"computer\":\"SIMHOST\",\"instance\":\"SIM1\",\"domain\":\"SIMDOM\",\"azure\":false}\r\n");
  struct Case {
    std::vector<std::string> env;
    std::string core;
  };
  // The child's environment is its own: under the address sanitizer, whose
  // runtime lowers the core limit itself by default, the dumps case tells it
  // not to (elsewhere the variable means nothing).
  Case cases[] = {{{}, "0 0"}, {{"TESSARO_CORE_DUMPS=1", "ASAN_OPTIONS=disable_coredump=0"}, CoreLimit(getpid())}};
  for (const auto& c : cases) {
    sim::Fault f;
    f.text = "SELECT @@SERVERNAME AS [InstanceName], {any}";
    f.action = sim::Fault::Action::Hang;
    f.times = 1;
    server_->faults().Add(f);
    size_t before = Logins();
    Child child(dir_.path(), {TESSARO_BIN, "apply", "--confirm"}, "", c.env);
    ASSERT_GT(child.pid(), 0);
    // Logged in: well past the start, and waiting on the hanging reply.
    while (Logins() == before) std::this_thread::yield();
    EXPECT_EQ(CoreLimit(child.pid()), c.core) << testing::PrintToString(c.env);
    kill(child.pid(), SIGINT);
    EXPECT_EQ(child.Wait().status, 130);
  }
  setrlimit(RLIMIT_CORE, &old);
}

// Names read from a server reach the console with their control
// characters escaped: none can rewrite the terminal or start a line.
TEST_F(E2ETest, NamesFromTheServerAreShownEscaped) {
  server_->WithState([](sim::State& s) {
    s.doc()["properties"]["server_name"] = "SIMHOST\\SIM1\x1b[2J\x1b]0;owned\x07";
    s.doc()["databases"].push_back(
        {{"name", "Evil\x1b[31m\x07\nERROR forged"}, {"state", "ONLINE"}, {"read_only", false}, {"owner", "sa"}});
  });
  Config("targets.hcl", Target("sim"));
  Config("defaults.hcl", "user_databases {\n  resource \"schema\" \"x\" { schema = \"s\" }\n}\n");
  Outcome o = Run({"test", "--debug"});
  if (HandlersMissing(o)) GTEST_SKIP() << "pending: the resource handlers";
  EXPECT_EQ(o.status, 0) << o.out;
  EXPECT_EQ(o.out.find_first_of("\x1b\x07"), std::string::npos) << o.out;
  for (size_t nl = o.out.find('\n'); nl != std::string::npos; nl = o.out.find('\n', nl + 1))
    ASSERT_TRUE(nl > 0 && o.out[nl - 1] == '\r') << "a line feed of its own at " << nl << ":\n" << o.out;
  EXPECT_NE(o.out.find("SIMHOST\\SIM1\\x1b[2J\\x1b]0;owned\\x07"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("[Evil\\x1b[31m\\x07\\x0aERROR forged]"), std::string::npos) << o.out;
}

// A run killed between two statements of one resource has the records of
// those that ran in the audit file: each is written (and synced) before
// the next statement is sent.
TEST_F(E2ETest, AKilledApplyKeepsTheRecordsOfTheStatementsThatRan) {
  Vault("killme", "killme", "Kill-Me-1234!");
  Config("targets.hcl", Target("sim"));
  Config("defaults.hcl",
         "resource \"login\" \"killme\" {\n  tessaro_credential = \"killme\"\n  disabled = true\n"
         "  check_expiration = true\n}\n");
  sim::Fault f;
  f.recogniser = "logins.alter_options";  // the third statement
  f.action = sim::Fault::Action::Hang;
  server_->faults().Add(f);
  Child c(dir_.path(), {TESSARO_BIN, "apply", "--confirm"}, "");
  ASSERT_GT(c.pid(), 0);
  if (!server_->faults().WaitHeld(std::chrono::seconds(30))) {
    kill(c.pid(), SIGKILL);
    FAIL() << "the third statement never came: " << c.Wait().out;
  }
  kill(c.pid(), SIGKILL);
  Outcome o = c.Wait();
  EXPECT_EQ(o.status, 128 + SIGKILL) << o.out;
  std::string audit = AuditText();
  std::vector<std::string> cmds;
  for (size_t at = 0; (at = audit.find("\"cmd\":\"", at)) != std::string::npos;) {
    at += 7;
    cmds.push_back(audit.substr(at, audit.find('"', at) - at));
  }
  EXPECT_EQ(cmds, (std::vector<std::string>{"CREATE LOGIN [killme] WITH PASSWORD=N'_masked_' ;",
                                            "ALTER LOGIN [killme] DISABLE;"}))
      << audit;
  EXPECT_EQ(audit.find("Kill-Me-1234!"), std::string::npos);
}

TEST_F(E2ETest, ALoginsUserInANewDatabaseFollowsOnTheNextRunWithOneWarningPerPass) {
  Vault("app-cred", "app", "App-Pa55word!");
  Config("targets.hcl", Target("sim"));
  Config("defaults.hcl",
         "resource \"database\" \"appdb\" {}\n"
         "login \"app\" {\n  tessaro_credential = \"app-cred\"\n"
         "  database \"appdb\" {\n    roles = [\"db_datareader\"]\n  }\n}\n");
  const std::string warning = "login app: database appdb is created in this run; its user follows on the next run";
  // The test pass and the apply pass: once each, from the target's plan.
  Outcome first = Run({"apply", "--verbose"}, "confirm\n");
  ASSERT_EQ(first.status, 0) << first.out;
  EXPECT_EQ(testutil::Occurrences(first.out, warning), 2u) << first.out;
  EXPECT_EQ(testutil::Occurrences(first.out, "CREATE USER"), 0u) << first.out;
  // The database exists now: no warning, and the user and its role follow.
  Outcome second = Run({"apply", "--confirm", "--verbose"});
  ASSERT_EQ(second.status, 0) << second.out;
  EXPECT_EQ(testutil::Occurrences(second.out, warning), 0u) << second.out;
  EXPECT_NE(second.out.find("CREATE USER [app]"), std::string::npos) << second.out;
  Outcome last = Run({"test", "--verbose"});
  EXPECT_EQ(last.status, 0) << last.out;
  EXPECT_EQ(testutil::Occurrences(last.out, warning), 0u) << last.out;
  EXPECT_EQ(SQLStatements(last.out), std::vector<std::string>{}) << last.out;
}

// A server whose collation ignores accents and width already has the login
// a configuration names without them: the run finds it, as the server
// would, and sends no CREATE that the server would refuse.
TEST_F(E2ETest, AnAccentInsensitiveServerFindsTheLoginItWouldMatch) {
  server_->WithState([](sim::State& s) {
    s.doc()["properties"]["collation"] = "Latin1_General_100_CI_AI";
    s.doc()["logins"].push_back({{"name", "Jos\u00e9"}, {"type", "sql"}, {"password", "Jose-Pw-1234!"}});
  });
  Vault("jose", "Jose", "Jose-Pw-1234!");
  Config("targets.hcl", Target("sim"));
  Config("defaults.hcl", "resource \"login\" \"Jose\" {\n  tessaro_credential = \"jose\"\n}\n");
  Outcome o = Run({"apply", "--confirm", "--verbose"});
  EXPECT_EQ(o.status, 0) << o.out;
  EXPECT_EQ(o.out.find("should be PRESENT"), std::string::npos) << o.out;
  for (const auto& text : Sent()) EXPECT_EQ(text.find("CREATE LOGIN"), std::string::npos) << text;
  EXPECT_EQ(AuditText().find("CREATE LOGIN"), std::string::npos) << AuditText();
}

// Polls cond until it holds or a generous bound passes (a bound for a test
// that fails, not a pace); true when it held.
bool EventuallyE2E(const std::function<bool()>& cond) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The audit records of a run whose statement ran but whose connection's
// reset is held unanswered (as by a relay in front of the server): the
// statement is on record before the connection goes back to its pool, so
// killing the run there, or interrupting it, loses nothing.
class HeldResetE2ETest : public E2ETest {
 protected:
  // The change of a setting: one statement that sets options of its
  // session, so that the connection is reset after it.
  static constexpr const char* kCreate = "EXEC sp_configure 'backup compression default', '1';";

  // Starts an apply that changes the setting and holds the reset after it.
  std::unique_ptr<Child> StartHeld() {
    Vault("victim", "victim", "Vict-Im-1234!");
    Config("targets.hcl", Target("sim"));
    Config("defaults.hcl", "resource \"configuration\" \"backup compression default\" {\n  value = 1\n}\n");
    server_->faults().Add(sim::Fault::Once("session.rollback_open", sim::Fault::Action::Stall));
    auto c = std::make_unique<Child>(dir_.path(), std::vector<std::string>{TESSARO_BIN, "apply", "--confirm"}, "");
    if (c->pid() <= 0) return nullptr;
    if (!server_->faults().WaitHeld(std::chrono::seconds(30))) {
      kill(c->pid(), SIGKILL);
      ADD_FAILURE() << "no reset was held: " << c->Wait().out;
      return nullptr;
    }
    return c;
  }
  bool Recorded() const { return AuditText().find(kCreate) != std::string::npos; }
  bool Created() {
    bool set = false;
    server_->WithState([&](sim::State& s) {
      for (const auto& c : s.doc().value("configurations", sim::Json::array()))
        if (c.value("name", "") == "backup compression default") set = c.value("value_in_use", c.value("value", 0)) == 1;
    });
    return set;
  }
};

TEST_F(HeldResetE2ETest, AKilledRunHasTheRecordOfTheStatementBeforeTheHeldReset) {
  auto c = StartHeld();
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(Created());
  bool recorded = EventuallyE2E([&] { return Recorded(); });
  kill(c->pid(), SIGKILL);
  Outcome o = c->Wait();
  EXPECT_EQ(o.status, 128 + SIGKILL) << o.out;
  EXPECT_TRUE(recorded && Recorded()) << AuditText();
  EXPECT_EQ(AuditText().find("Vict-Im-1234!"), std::string::npos);
}

TEST_F(HeldResetE2ETest, AnInterruptedRunHasTheRecordWhileTheResetIsStillHeld) {
  auto c = StartHeld();
  ASSERT_NE(c, nullptr);
  kill(c->pid(), SIGINT);
  // The cancel of the reset goes unanswered as well: the record must not
  // wait for it.
  bool recorded = EventuallyE2E([&] { return Recorded(); });
  EXPECT_TRUE(server_->faults().Holding());
  server_->faults().Release();
  Outcome o = c->Wait();
  EXPECT_TRUE(recorded) << AuditText() << o.out;
  EXPECT_EQ(o.status, 130) << o.out;
  std::string audit = AuditText();
  EXPECT_EQ(audit.find(kCreate), audit.rfind(kCreate)) << audit;  // recorded once
}

// Whether signal is pending for the process as a whole (/proc's ShdPnd):
// a signal the program has taken is no longer.
bool SignalPending(pid_t pid, int signal) {
  std::istringstream in(Slurp(base::Sprintf("/proc/%d/status", pid)));
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("ShdPnd:")) return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
  return false;
}

// A second Ctrl-C ends the run at once, while the statement that went out
// (or the commit of a transaction) is still unanswered, its cancel held
// too: before the process ends, each statement in flight is on record as
// "err" with its outcome unknown.
TEST_F(E2ETest, ASecondInterruptRecordsTheStatementsInFlightAsOutcomeUnknown) {
  struct Case {
    const char* name;
    std::string config;
    const char* stalled;  // the request whose answer and cancel are held
    const char* command;  // a statement in flight, as recorded
    const char* error;    // how its record ends
  };
  const Case cases[] = {
      {"a statement", "resource \"login\" \"victim\" {\n  tessaro_credential = \"victim\"\n}\n", "logins.create",
       "CREATE LOGIN [victim] WITH PASSWORD=N'_masked_' ;",
       "the statement was sent and its outcome is unknown: interrupted"},
      {"a commit", "resource \"agent_job\" \"Nightly\" {\n  owner = \"sa\"\n}\n", "session.commit",
       "EXEC sp_add_job @job_name=", "commit outcome unknown: "},
  };
  Vault("victim", "victim", "Vict-Im-1234!");
  Config("targets.hcl", Target("sim"));
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    fs::remove_all(dir_ / "logs");
    Config("defaults.hcl", k.config);
    server_->faults().Clear();
    // The request the case before held lets go once it sees the release: a
    // hold still counted would pass for this case's own.
    ASSERT_TRUE(EventuallyE2E([&] { return !server_->faults().Holding(); }));
    server_->faults().Add(sim::Fault::Once(k.stalled, sim::Fault::Action::Stall));
    Child c(dir_.path(), {TESSARO_BIN, "apply", "--confirm"}, "");
    ASSERT_GT(c.pid(), 0);
    if (!server_->faults().WaitHeld(std::chrono::seconds(30))) {
      kill(c.pid(), SIGKILL);
      FAIL() << "nothing was held: " << c.Wait().out;
    }
    // The first cancels and waits; the second comes once the first is taken.
    kill(c.pid(), SIGINT);
    EXPECT_TRUE(EventuallyE2E([&] { return !SignalPending(c.pid(), SIGINT); }));
    kill(c.pid(), SIGINT);
    Outcome o = c.Wait();
    server_->faults().Release();
    EXPECT_EQ(o.status, 130) << o.out;
    EXPECT_TRUE(o.out.ends_with("ERROR interrupted\r\n")) << o.out;
    std::string audit = AuditText();
    size_t at = audit.find(base::Sprintf("\"cmd\":\"%s", k.command));
    ASSERT_NE(at, std::string::npos) << audit;
    std::string record = audit.substr(audit.rfind('\n', at) + 1);
    record = record.substr(0, record.find('\n'));
    EXPECT_NE(record.find("\"level\":\"err\""), std::string::npos) << record;
    EXPECT_NE(record.find(k.error), std::string::npos) << record;
    EXPECT_EQ(audit.find("Vict-Im-1234!"), std::string::npos);
  }
}

}  // namespace
}  // namespace tessaro::e2e
