// What the README and docs/ tell a new user, run as they tell it: the first
// queries a user types answer through `tessaro query`, the commands of the
// section on one's own servers run against the simulator, and every flag
// the built program's help shows is documented.
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "e2e/e2e_fixture.h"


namespace tessaro::e2e {
namespace {

// The lines of text.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

// The README and every document of docs/, as one text.
std::string Documents() {
  std::string all = Slurp(sim::test::SourcePath("README.md"));
  for (const auto& f : fs::directory_iterator(sim::test::SourcePath("docs")))
    if (f.path().extension() == ".md") all += Slurp(f.path());
  return all;
}

// The queries a new user tries first, each with a text its answer shows.
TEST_F(E2ETest, TheFirstQueriesAUserTypesAnswer) {
  Config("targets.hcl", Target("sim"));
  const std::pair<const char*, const char*> cases[] = {
      {"SELECT 1", "| 1 |"},
      {"SELECT DB_NAME()", "| master |"},
      {"SELECT @@SERVERNAME", "| SIMHOST\\SIM1 |"},
      {"SELECT @@VERSION", "| Simulated SQL Server 16.0.4135.4 |"},
      {"SELECT SERVERPROPERTY('ProductVersion')", "| 16.0.4135.4 |"},
      {"SELECT name FROM sys.databases", "| Legacy "},
      {"SELECT name, type_desc FROM sys.server_principals", "| SQL_LOGIN "},
  };
  for (const auto& [query, shown] : cases) {
    Config("queries/first.sql", std::string(query) + "\n");
    Outcome o = Run({"query", "first"});
    EXPECT_EQ(o.status, 0) << query << "\n" << o.out;
    EXPECT_NE(o.out.find(shown), std::string::npos) << query << "\n" << o.out;
    EXPECT_NE(o.out.find("Queried: 1"), std::string::npos) << query << "\n" << o.out;
  }
}

// The long flags of the help of command (its words after tessaro), and of
// every command under it.
void HelpFlags(const std::vector<std::string>& command, std::map<std::string, std::string>& flags,
               const std::string& dir) {
  std::vector<std::string> argv = {TESSARO_BIN};
  argv.insert(argv.end(), command.begin(), command.end());
  argv.push_back("--help");
  Outcome o = Child(dir, argv, "").Wait();
  ASSERT_EQ(o.status, 0) << o.out;
  static const std::regex flag(R"(^\s+(?:-\w, )?--([a-z_]+)\b.*)"), sub(R"(^  ([a-z]+)\s{2,}\S.*)");
  bool commands = false;
  std::string path = "tessaro";
  for (const auto& w : command) path += " " + w;
  for (const std::string& line : Lines(o.out)) {
    std::smatch m;
    if (line.empty() || line.back() == ':') commands = line == "Available Commands:";
    else if (commands && std::regex_match(line, m, sub)) {
      std::vector<std::string> next = command;
      next.push_back(m[1]);
      HelpFlags(next, flags, dir);
    } else if (std::regex_match(line, m, flag)) {
      flags.emplace(m[1], path);
    }
  }
}

TEST_F(E2ETest, EveryFlagOfEveryHelpIsDocumented) {
  std::map<std::string, std::string> flags;  // flag to the first command that shows it
  HelpFlags({}, flags, dir_.path());
  for (const char* known : {"confirm", "applyall", "eachdb", "start", "http_proxy", "help"})
    EXPECT_TRUE(flags.count(known)) << known;
  const std::string docs = Documents();
  for (const auto& [name, command] : flags) {
    bool found = false;
    for (char after : std::string("` [="))
      found = found || docs.find("`--" + name + after) != std::string::npos;
    EXPECT_TRUE(found) << "--" << name << " (" << command << " --help) has no entry in README.md or docs/";
  }
}

// The fenced blocks of the README's section titled heading, in order: the
// language after the fence and the lines inside.
std::vector<std::pair<std::string, std::vector<std::string>>> SectionBlocks(const std::string& heading) {
  std::vector<std::pair<std::string, std::vector<std::string>>> blocks;
  bool in = false, fenced = false;
  for (const std::string& line : Lines(Slurp(sim::test::SourcePath("README.md")))) {
    if (line.starts_with("## ")) in = line == "## " + heading;
    if (!in) continue;
    if (line.starts_with("```")) {
      fenced = !fenced;
      if (fenced) blocks.push_back({line.substr(3), {}});
    } else if (fenced) {
      blocks.back().second.push_back(line);
    }
  }
  return blocks;
}

// The words of a command line, its comment left out.
std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line.substr(0, line.find(" #")));
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// Runs argv in dir with a terminal on its standard input, and types the
// line once the program has turned echo off (it asks for a password).
Outcome RunTyping(const std::string& dir, std::vector<std::string> argv, const std::string& line) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  EXPECT_GE(master, 0);
  EXPECT_EQ(grantpt(master), 0);
  EXPECT_EQ(unlockpt(master), 0);
  int slave = ::open(ptsname(master), O_RDWR | O_NOCTTY);
  EXPECT_GE(slave, 0);
  Child child(dir, std::move(argv), "", {}, slave);
  // At most ten seconds for the prompt, so that a program that never asks
  // does not hang the test (its outcome then fails it).
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (termios t{}; tcgetattr(slave, &t) == 0 && (t.c_lflag & ECHO) && std::chrono::steady_clock::now() < deadline;)
    std::this_thread::yield();
  std::string keys = line + "\n";
  EXPECT_EQ(::write(master, keys.data(), keys.size()), ssize_t(keys.size()));
  Outcome o = child.Wait();
  ::close(slave);
  ::close(master);
  return o;
}

// The section of the README for one's own servers, run as written: the
// program installed where it says, the configuration folder made, the
// credential saved at the terminal, the targets file written with the
// simulator's address, then test and apply.
TEST_F(E2ETest, TheReadmesWayToOnesOwnServerRuns) {
  auto blocks = SectionBlocks("Your own servers");
  ASSERT_GE(blocks.size(), 3u);
  const std::string home = dir_ / "home";
  const std::string installed = home + "/.local/bin/tessaro";
  int commands = 0;
  for (const auto& [language, lines] : blocks) {
    if (language == "hcl") {
      ASSERT_FALSE(lines.empty());
      ASSERT_TRUE(lines[0].starts_with("# config/")) << lines[0];
      std::string text;
      for (std::string line : lines) {
        static const std::regex fqdn(R"(fqdn\s*=\s*"[^"]*")");
        text += std::regex_replace(line, fqdn, base::Sprintf("fqdn = \"127.0.0.1,%d\"", server_->port())) + "\n";
      }
      Write(dir_ / lines[0].substr(2), text);
      continue;
    }
    ASSERT_EQ(language, "sh");
    for (const std::string& line : lines) {
      std::vector<std::string> words = Words(line);
      if (words.empty()) continue;
      ++commands;
      for (auto& w : words) {
        if (w == "build/tessaro") w = TESSARO_BIN;
        if (w.starts_with("~/")) w = home + w.substr(1);
      }
      Outcome o;
      if (words[0] == "install") {
        words[0] = "/usr/bin/install";
        o = Child(dir_.path(), words, "").Wait();
      } else {
        ASSERT_EQ(words[0], "tessaro") << line;
        words[0] = installed;
        if (words.size() > 1 && words[1] == "vault") o = RunTyping(dir_.path(), words, "Simulat0r!");
        else o = Child(dir_.path(), words, "confirm\n").Wait();
      }
      EXPECT_EQ(o.status, 0) << line << "\n" << o.out;
      EXPECT_EQ(o.out.find("ERROR"), std::string::npos) << line << "\n" << o.out;
    }
  }
  EXPECT_GE(commands, 5);
  // The sample defaults file that init writes was applied to the server.
  bool changed = false;
  for (const auto& e : server_->journal().Entries())
    changed = changed || (e.text.find("cost threshold for parallelism") != std::string::npos &&
                          e.text.find("sp_configure") != std::string::npos);
  EXPECT_TRUE(changed);
}

// text with every line end, and the blanks around it, made one blank, so
// that a message the documents wrap over lines reads as the program
// prints it.
std::string OneLine(const std::string& text) {
  static const std::regex lineEnd(R"([ \t]*\r?\n[ \t]*)");
  return std::regex_replace(text, lineEnd, " ");
}

// Each message the documents quote, as they quote it, is one the program
// prints: the configuration that provokes it, the command, and the words
// the quote holds in place of a value (NAME).
// What the last row of the test below applies first, and (Changed) what
// its run then wants: every attribute of it changed.
constexpr const char* kAgentSetup =
    "resource \"agent\" \"a\" {\n  max_history = 1000\n}\n"
    "resource \"agent_operator\" \"DBA\" {\n  email = \"a@x\"\n}\n"
    "job \"J\" {\n  step \"one\" {\n    database = \"master\"\n    command = \"x\"\n  }\n"
    "  step \"two\" {\n    database = \"master\"\n    command = \"a\"\n  }\n}\n"
    "resource \"agent_job\" \"K\" {\n  owner = \"sa\"\n}\n"
    "resource \"linked_server\" \"REMOTE1\" {\n  provider = \"SQLNCLI\"\n  data_source = \"r1\"\n"
    "  rpc_out = false\n}\n"
    "resource \"database\" \"dbx\" {\n  name = \"x\"\n  owner = \"sa\"\n}\n";
std::string Changed(std::string text) {
  for (auto [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"1000", "5000"}, {"a@x", "b@x"}, {"command = \"a\"", "command = \"b\""},
           {"owner = \"sa\"", "owner = \"app_reader\""}, {"rpc_out = false", "rpc_out = true"}})
    text = std::regex_replace(text, std::regex(from), to);
  return text;
}

TEST_F(E2ETest, TheMessagesTheDocumentsQuoteAreThoseTheProgramPrints) {
  Config("scripts/f.sql", "SELECT 1\nGO\n");
  Config("queries/q.sql", "FOO BAR\n");
  Config("tags/bad.hcl", "variable \"v\" {\n  value = 1\n}\nvariable \"v\" {\n  value = 2\n}\n");
  Vault("x", "x", "Xx-Pa55word!9");
  Vault("app", "app", "Xx-Pa55word!9");
  // Each row runs the program once; every quote of it is in the documents
  // and, its placeholders filled, in what that run printed.
  struct Case {
    std::vector<std::string> quotes;
    std::string defaults;  // config/defaults.hcl
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> fill = {};
    std::string folder = ".";  // where the program runs, under the test's folder
    std::string targets = "";  // config/targets.hcl, when not the one target "sim"
    std::string setup = "";    // a defaults.hcl applied first, to make what the row's run finds
  } cases[] = {
      {{"database_role::r (defaults.hcl:1): invalid field(s): 'colour' (known attributes: database, owner, role; "
        "see docs/resources.md)"},
       "resource \"database_role\" \"r\" {\n  database = \"Sales\"\n  role = \"r\"\n  colour = \"blue\"\n}\n",
       {"test"}},
      {{"tessaro prohibits 'max server memory (MB)' below 500; value: 256"},
       "resource \"configuration\" \"max server memory (MB)\" {\n  value = 256\n}\n", {"test"}},
      {{"SQL Script: 'f.sql' SHOULD RUN"},
       "resource \"database\" \"Fresh\" {}\nresource \"sql_script\" \"f\" {\n  database = \"Fresh\"\n"
       "  test_query = \"SELECT 1 FROM sys.tables WHERE name = 'marker'\"\n  script_file = \"f.sql\"\n}\n",
       {"test"}},
      {{"unexpected argument \"prod\" for \"tessaro apply\": a target is selected with --target prod"}, "",
       {"apply", "prod"}},
      {{"unexpected argument \"foo\" for \"tessaro logs\""}, "", {"logs", "foo"}},
      {{"target filter didn't match: NAME"}, "", {"list", "--target", "nosuch"}, {{"NAME", "nosuch"}}},
      {{"tag filter didn't match: TAG"}, "", {"list", "--tag", "nosuch"}, {{"TAG", "nosuch"}}},
      {{"vault init only supports 'repository' vaults"}, "", {"vault", "init"}},
      {{"console.readpassword: not a terminal"}, "", {"vault", "save", "a", "b"}},
      {{"'config' directory not found.  Please run 'tessaro init' or see the docs"}, "", {"list"}, {}, "empty"},
      {{"Login: 'x' is absent; should be PRESENT", "Server Role: 'dbcreator' member 'x' is absent; should be PRESENT",
        "Server Permission: 'VIEW SERVER STATE' for 'x' is absent; should be PRESENT",
        "Database: 'x' is absent; should be PRESENT", "Database: 'sales': User: 'app' is absent; should be PRESENT",
        "Database: 'sales' Role: 'db_datareader' Member 'app' is absent; should be PRESENT",
        "Database: 'sales', User: 'app', Permission: 'SELECT' is absent; should be PRESENT",
        "sp_configure: 'NAME' is 0; should be 1", "[SERVER] SQL: "},
       "resource \"login\" \"x\" {\n  tessaro_credential = \"x\"\n}\n"
       "resource \"login\" \"app\" {\n  tessaro_credential = \"app\"\n}\n"
       "resource \"server_role_member\" \"r\" {\n  login = \"x\"\n  role = \"dbcreator\"\n}\n"
       "resource \"server_permission\" \"p\" {\n  login = \"x\"\n  permission = \"VIEW SERVER STATE\"\n}\n"
       "resource \"database\" \"x\" {}\n"
       "resource \"database_user\" \"u\" {\n  database = \"sales\"\n  user = \"app\"\n}\n"
       "resource \"database_role_member\" \"m\" {\n  database = \"sales\"\n  user = \"app\"\n"
       "  role = \"db_datareader\"\n}\n"
       "resource \"database_permission\" \"dp\" {\n  database = \"sales\"\n  user = \"app\"\n"
       "  permission = \"SELECT\"\n}\n"
       "resource \"configuration\" \"backup compression default\" {\n  value = 1\n}\n",
       {"test", "--verbose"},
       {{"NAME", "backup compression default"}, {"\\[SERVER\\]", "[SIMHOST\\SIM1]"}}},
      {{"Login: 'x' disabled is FALSE; should be TRUE", "Login: 'x' policy checked is OFF; should be ON",
        "compared after creation"},
       "resource \"login\" \"app_reader\" {\n  disabled = true\n  check_policy = true\n}\n"
       "resource \"login\" \"w\" {\n  name = \"SIMDOM\\\\w\"\n  disabled = true\n}\n",
       {"test"},
       {{"'x'", "'app_reader'"}}},
      {{"invalid day: 'M'"},
       "resource \"agent_job\" \"J\" {}\nresource \"agent_job_schedule\" \"s\" {\n  job = \"J\"\n"
       "  frequency = \"weekly\"\n  days = [\"M\"]\n}\n",
       {"test"}},
      {{"Variables not allowed"},
       "variable \"v\" {\n  value = 1\n}\nresource \"configuration\" \"backup compression default\" {\n"
       "  value = v\n}\n",
       {"test"}},
      {{"There is no variable named \"var\"."},
       "resource \"database_role\" \"r\" {\n  database = var.app_database\n  role = \"r\"\n}\n", {"test"}},
      {{"There is no variable named \"NAME\"."},
       "resource \"database_role\" \"r\" {\n  database = app_database\n  role = \"r\"\n}\n", {"test"},
       {{"NAME", "app_database"}}},
      {{"duplicate variable: NAME in FILE"}, "variable \"v\" {\n  value = 1\n}\nvariable \"v\" {\n  value = 2\n}\n",
       {"test"}, {{"NAME", "v"}, {"FILE", "defaults.hcl"}}},
      {{"N resources (M faults) can never be applied as written; nothing was sent", "ERROR errors occurred"},
       "resource \"database_user\" \"u\" {\n  database = \"Sales\"\n  user = \"nobody\"\n}\n"
       "resource \"database_user\" \"v\" {\n  database = \"Sales\"\n  user = \"nobody2\"\n}\n",
       {"test"}, {{"N resources", "2 resources"}, {"M faults", "2 faults"}}},
      {{"Done. No changes needed"}, "", {"apply"}},
      {{"Apply changes: N servers", "Type 'confirm' to continue and apply changes: "},
       "resource \"configuration\" \"backup compression default\" {\n  value = 1\n}\n", {"apply"},
       {{"N servers", "1 server"}}},
      {{"disable confirmation prompt when applying", "ignore the initial testing and apply changes to all"}, "",
       {"apply", "--help"}},
      {{"order by column name (alternate name)"}, "", {"report", "servers", "--help"}},
      {{"error getting config files for prod: tag \"app\" (targets.hcl:4): file not found: tags/app.hcl"}, "",
       {"test"}, {}, ".", Target("prod", 0, "  tags = [\"app\"]\n")},
      {{"error getting config files for qa: tag \"qa\" (targets.hcl:14): file not found: tags/qa.hcl"}, "", {"test"},
       {{":14", ":4"}}, ".", Target("qa", 0, "  tags = [\"qa\"]\n")},
      {{"duplicate target: NAME", "targets.hcl:9: duplicate target: prod (first at targets.hcl:1)"}, "", {"list"},
       {{"NAME", "sim"}, {"prod", "sim"}, {":9", ":5"}}, ".", Target("sim") + Target("sim")},
      {{"it names login 'x', which is neither on the server nor created by this configuration: apply would fail with "
        "'x' is not a valid login or you do not have permission."},
       "resource \"server_role_member\" \"r\" {\n  login = \"nobody\"\n  role = \"dbcreator\"\n}\n", {"test"},
       {{"'x'", "'nobody'"}}},
      {{"push file didn't match: FILE"}, "", {"test", "--push", "nosuch"}, {{"FILE", "nosuch"}}},
      {{"targets not processed: b, c"}, "", {"test"}, {{"b, c", "b"}}, ".",
       Target("a", 0, "  tags = [\"bad\"]\n") +
           base::Sprintf("target \"b\" {\n  fqdn = \"localhost,%d\"\n  tessaro_credential = \"sim-sa\"\n}\n",
                         server_->port())},
      {{"SQL Script: 'FILE' SHOULD RUN", "sqlcmd not found in path: apply needs sqlcmd to run the script 'FILE'"},
       "resource \"sql_script\" \"f\" {\n  database = \"Sales\"\n"
       "  test_query = \"SELECT 1 FROM sys.tables WHERE name = 'marker'\"\n  script_file = \"f.sql\"\n}\n",
       {"test"}, {{"FILE", "f.sql"}}},
      {{"Supplied parameter sid should be binary(16).",
        "The specified '@step_id' is invalid (valid values are: 1..N)."},
       "resource \"login\" \"x\" {\n  tessaro_credential = \"x\"\n  sid = \"0x0102\"\n}\n"
       "resource \"agent_job\" \"J\" {}\nresource \"agent_job_step\" \"s\" {\n  job = \"J\"\n  step_id = 3\n"
       "  step = \"s\"\n  database = \"master\"\n  command = \"SELECT 1\"\n}\n",
       {"test"}, {{"1\\.\\.N", "1..1"}}},
      {{"[qa] recovery='SIMPLE' (defaults.hcl"}, "variable \"recovery\" {\n  value = \"SIMPLE\"\n}\n",
       {"test", "--vars"}, {{"\\[qa\\]", "[sim]"}}},
      {{"The login already has an account under a different user name"},
       "login \"app_reader\" {\n  database \"Sales\" {\n    roles = [\"db_datareader\"]\n  }\n}\n",
       {"apply", "--confirm"}},
      {{"sim: unrecognised statement: ..."}, "", {"query", "q"}, {{"\\.\\.\\.", "FOO BAR"}}},
      // The rows below change the server, and the audit log the last one reads.
      {{"Agent: Max History Rows is 1,000, should be 5,000", "Agent Operator: 'DBA' email is 'a@x'; should be 'b@x'",
        "Job: 'J' Step: 2  Command is 'a'; should be 'b'", "Job: 'J' is different; will be RECREATED",
        "Job: 'J' Owner is 'sa'; should be 'dba'", "SQL1: REMOTE1: RPC Out is false; should be TRUE",
        "Database: 'x' owner is 'sa'; should be 'dbadmin'"},
       Changed(kAgentSetup), {"test"},
       {{"Job: 'J' Owner", "Job: 'K' Owner"}, {"'dba'", "'app_reader'"}, {"'dbadmin'", "'app_reader'"},
        {"SQL1", "SIMHOST\\SIM1"}},
       ".", "", kAgentSetup},
      {{"sort: no match: COLUMN"}, "", {"report", "servers", "--sort", "nosuch"}, {{"COLUMN", "nosuch"}}},
  };
  const std::string docs = OneLine(Documents());
  for (const auto& c : cases) {
    Config("targets.hcl", c.targets.empty() ? Target("sim") : c.targets);
    if (!c.setup.empty()) {
      Config("defaults.hcl", c.setup);
      Outcome setup = Run({"apply", "--confirm"});
      ASSERT_EQ(setup.status, 0) << setup.out;
    }
    Config("defaults.hcl", c.defaults);
    fs::create_directories(dir_ / c.folder);
    std::vector<std::string> argv = {TESSARO_BIN};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Outcome o = Child(dir_ / c.folder, argv, "").Wait();
    for (const auto& quote : c.quotes) {
      EXPECT_NE(docs.find(quote), std::string::npos) << "not quoted in README.md or docs/: " << quote;
      std::string printed = quote;
      for (const auto& [word, value] : c.fill) printed = std::regex_replace(printed, std::regex(word), value);
      EXPECT_NE(o.out.find(printed), std::string::npos) << printed << "\n" << o.out;
    }
  }
}

}  // namespace
}  // namespace tessaro::e2e
