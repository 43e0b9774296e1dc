/*
 * Drives the command tree through CmdTest::Run and checks the exit code, the three captured
 * streams and the appConfig fields that flags set. Most tests are tables of arguments and an
 * expected message that must open standard error as "Error: " followed by the usage text, with
 * nothing on standard output. Others check help and version output, hidden flags, per-command
 * defaults, and a generated bash completion script run through a real shell.
 */
#include <gtest/gtest.h>

#include "app/app.h"
#include "base/path.h"
#include "tessaro/cmd/run.h"

namespace tessaro::cmd {
namespace {

using Args = std::vector<std::string>;

// Wrong argument counts are refused with the usage text; accepted counts let the action start, and
// it then fails on its own.
TEST_F(CmdTest, ArgumentRules) {
  const struct {
    Args args;
    std::string message;  // empty: the counts are fine and the action ran
  } cases[] = {
      {{"query"}, "accepts 1 arg(s), received 0"},
      {{"query", "a.sql", "b.sql"}, "accepts 1 arg(s), received 2"},
      {{"vault", "save"}, "requires at least 1 arg(s), only received 0"},
      {{"vault", "test"}, "requires at least 1 arg(s), only received 0"},
      {{"vault", "get"}, "requires at least 1 arg(s), only received 0"},
      {{"query", "a.sql"}, ""},
      {{"vault", "save", "TESSARO_X", "login"}, ""},
      {{"vault", "get", "server"}, ""},
      {{"logs"}, ""},
      {{"update", "beta", "1.30"}, ""},
  };
  for (const auto& c : cases) {
    Outcome o = Run(c.args);
    // Every case exits 1, including those whose counts were accepted, because each action then
    // fails.
    EXPECT_EQ(o.code, 1) << c.args[0];
    if (c.message.empty()) {
      EXPECT_EQ(o.err, "") << c.args[0];
      // The action ran: here each one ends on an ERROR line (not built
      // yet, no terminal for the password, no server named).
      EXPECT_NE(o.log.find("ERROR "), std::string::npos) << o.log;
      continue;
    }
    EXPECT_EQ(o.out, "");  // said once, on standard error
    // rfind at position 0 is a prefix test; the usage line names the first word, e.g. "tessaro
    // vault" for the vault cases.
    EXPECT_EQ(o.err.rfind("Error: " + c.message + "\nUsage:\n  tessaro " + c.args[0], 0), 0u) << o.err;
    // An empty log shows that a refused count stops the run before the action writes anything.
    EXPECT_EQ(o.log, "");
  }
}

// Unknown commands and flags and badly formed flag values all exit 1 with the usage text,
// whichever position the flag takes.
TEST_F(CmdTest, UnknownCommandsAndFlags) {
  const std::pair<Args, std::string> cases[] = {
      {{"nosuch"}, "unknown command \"nosuch\" for \"tessaro\""},
      {{"-v", "nosuch"}, "unknown command \"nosuch\" for \"tessaro\""},
      {{"test", "--nope"}, "The following argument was not expected: --nope"},
      {{"--nope"}, "The following argument was not expected: --nope"},
      {{"version", "--threads", "2"}, "The following argument was not expected: --threads"},
      {{"test", "--threads", "x"}, "--threads: invalid integer \"x\""},
      {{"test", "--threads="}, "--threads: invalid integer \"\""},
      {{"test", "--threads", "1.5"}, "--threads: invalid integer \"1.5\""},
      {{"--sql_max_lifetime=", "version"}, "--sql_max_lifetime: time: invalid duration \"\""},
      {{"--sql_max_lifetime", "10", "version"}, "--sql_max_lifetime: time: missing unit in duration \"10\""},
      {{"test", "--push"}, "--push: 1 required TEXT missing"},
  };
  for (const auto& [args, message] : cases) {
    Outcome o = Run(args);
    EXPECT_EQ(o.code, 1) << args[0];
    EXPECT_EQ(o.out, "");
    // Only the start of standard error is checked; the usage text after it is not compared.
    EXPECT_EQ(o.err.rfind("Error: " + message + "\nUsage:\n", 0), 0u) << o.err;
  }
}

// A word a command does not take is refused before anything is read (the
// broken settings file here would stop it otherwise), naming what it was
// likely meant for: test, apply and list act on the targets their flags
// select.
TEST_F(CmdTest, EveryCommandRefusesAWordItDoesNotTake) {
  Write("cwd/tessaro.settings.json", "{ broken");
  const std::pair<Args, std::string> cases[] = {
      {{"apply", "prod", "--confirm"},
       "unexpected argument \"prod\" for \"tessaro apply\": a target is selected with --target prod"},
      {{"test", "any", "words"}, "unexpected argument \"any\" for \"tessaro test\": a target is selected with --target any"},
      {{"list", "--tag", "prod", "sql1"},
       "unexpected argument \"sql1\" for \"tessaro list\": a target is selected with --target sql1"},
      {{"test", "--vars", "app_database=Foo"},
       "unexpected argument \"app_database=Foo\" for \"tessaro test\": --vars takes no value"},
      {{"-v", "apply", "-p", "x=1"}, "unexpected argument \"x=1\" for \"tessaro apply\": --parallel takes no value"},
      {{"test", "app_database=Foo"}, "unexpected argument \"app_database=Foo\" for \"tessaro test\""},
      {{"test", "--trace", "word"},
       "unexpected argument \"word\" for \"tessaro test\": a value of --trace follows \"=\": --trace=word"},
      {{"logs", "foo"}, "unexpected argument \"foo\" for \"tessaro logs\""},
      {{"report", "usage", "extra"}, "unexpected argument \"extra\" for \"tessaro report usage\""},
      {{"version", "ignored"}, "unexpected argument \"ignored\" for \"tessaro version\""},
      {{"vault", "list", "-v", "x"}, "unexpected argument \"x\" for \"tessaro vault list\": --verbose takes no value"},
  };
  for (const auto& [args, message] : cases) {
    Outcome o = Run(args);
    EXPECT_EQ(o.code, 1) << message;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err.rfind("Error: " + message + "\nUsage:\n", 0), 0u) << o.err;
    // An empty log confirms that the refusal comes before any settings are read or any action
    // runs.
    EXPECT_EQ(o.log, "");
  }
}

// The words of the command line reach the console past the logger: they
// are shown escaped there too, and cannot start a line of their own.
TEST_F(CmdTest, AHostileWordIsShownEscaped) {
  Outcome o = Run({"test", "--x\x1b[2J\n[SIMHOST\\SIM1] Done."});
  // ESC and the newline are written as \x1b and \x0a, while the backslash in the word appears
  // unchanged.
  const std::string message = "The following argument was not expected: --x\\x1b[2J\\x0a[SIMHOST\\SIM1] Done.";
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err.rfind("Error: " + message + "\nUsage:\n", 0), 0u) << o.err;
}

// A flag given twice takes its last value, and a global flag may also follow the command.
TEST_F(CmdTest, EmptyValuesRepeatsAndShortForms) {
  // --path= sets an empty path instead of being refused.
  EXPECT_EQ(Run({"--path=", "version"}).code, 0);
  EXPECT_EQ(appConfig.Path, "");
  EXPECT_EQ(Run({"--path", "a", "version", "--path=b"}).code, 0);
  EXPECT_EQ(appConfig.Path, "b");
  // -vd combines -v and -d into Verbose and Debug, and -p sets Parallel.
  Run({"test", "--threads", "4", "--threads", "5", "-vd", "-p"});
  EXPECT_EQ(appConfig.Threads, 5);
  EXPECT_TRUE(appConfig.Verbose && appConfig.Debug && appConfig.Parallel);
  // --verbose=false undoes the earlier -v, and --push= leaves the push file empty.
  Run({"-v", "test", "--verbose=false", "--push=", "--tag", "prod"});
  EXPECT_FALSE(appConfig.Verbose);
  EXPECT_EQ(appConfig.PushFile, "");
  EXPECT_EQ(appConfig.TagFilter, "prod");
  // A flag's value is the next word whatever it looks like.
  Run({"test", "--push", "--trace"});
  EXPECT_EQ(appConfig.PushFile, "--trace");
  // --trace was taken as the value of --push, so the trace filter keeps its empty default.
  EXPECT_EQ(appConfig.TraceFilter, "");
}

// A bare --trace, before or after the command, sets the filter to "nofilter"; "--trace=" sets it
// empty, as when the flag is absent.
TEST_F(CmdTest, TraceTakesAValueOnlyWithAnEqualsSign) {
  const struct {
    Args args;
    std::string filter;
  } cases[] = {
      {{"test", "--trace"}, "nofilter"},
      {{"--trace", "test"}, "nofilter"},
      {{"test", "--trace=abc"}, "abc"},
      {{"test", "--trace="}, ""},
      {{"test"}, ""},
  };
  for (const auto& c : cases) {
    Outcome o = Run(c.args);
    // Standard error stays empty because every form of --trace was accepted.
    EXPECT_EQ(o.err, "") << c.args.back();
    // test ran and stopped in set-up: there is no configuration here.
    EXPECT_TRUE(o.log.ends_with("ERROR 'config' directory not found.  Please run 'tessaro init' or see the docs "
                                "(looked for " + base::AbsolutePath("config") + ")\r\n"))
        << o.log;
    EXPECT_EQ(appConfig.TraceFilter, c.filter) << c.args.back();
  }
}

// Each run starts from the defaults of its own command, so values set by an earlier run do not
// linger.
TEST_F(CmdTest, DefaultsOnlyForTheCommandThatRuns) {
  Run({"report", "servers"});
  // report servers leaves the column width at 0, list sets 100, and query takes the value of
  // --width.
  EXPECT_EQ(appConfig.ColumnWidth, 0);
  EXPECT_EQ(appConfig.Query.Null, "<NULL>");
  Run({"list"});
  EXPECT_EQ(appConfig.ColumnWidth, 100);
  // list prints NULL as empty text, while query and report print "<NULL>".
  EXPECT_EQ(appConfig.Query.Null, "");
  EXPECT_EQ(appConfig.Command, app::Command::List);
  Run({"query", "--width", "7", "q.sql"});
  EXPECT_EQ(appConfig.ColumnWidth, 7);
  EXPECT_EQ(appConfig.Query.Null, "<NULL>");
  Run({"version"});
  EXPECT_EQ(appConfig.Path, "config");
  EXPECT_EQ(appConfig.SQLMaxConns, 5);
  EXPECT_EQ(appConfig.SQLMaxLifetime, std::chrono::seconds(60));
  EXPECT_FALSE(appConfig.Apply);
  // Only apply turns Apply on; version leaves it off.
  Run({"apply"});
  EXPECT_TRUE(appConfig.Apply);
  Run({"logs", "--start", "2025-01-01"});
  EXPECT_EQ(start, "2025-01-01");
}

TEST_F(CmdTest, HiddenFlagsAreAcceptedButNotShown) {
  // Hidden flags parse like shown ones, global ones before the command and --metrics after it.
  Outcome o = Run({"--path", "cfg", "--trace=q", "--sql_max_conns", "3", "--sql_max_lifetime", "1m30s", "test",
                   "--metrics"});
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(appConfig.Path, "cfg");
  EXPECT_EQ(appConfig.TraceFilter, "q");
  EXPECT_EQ(appConfig.SQLMaxConns, 3);
  // "1m30s" is 60 + 30 = 90 seconds.
  EXPECT_EQ(appConfig.SQLMaxLifetime, std::chrono::seconds(90));
  EXPECT_TRUE(appConfig.Metrics);
  EXPECT_EQ(Run({"vault", "list", "--reveal"}).err, "");
  EXPECT_TRUE(appConfig.Vault.ListReveal);

  // The help of two commands is joined so that one search covers both.
  std::string help = Run({"test", "--help"}).out + Run({"vault", "list", "-h"}).out;
  for (const char* hidden : {"--path", "--trace", "--sql_max_conns", "--sql_max_lifetime", "--metrics", "--reveal"})
    EXPECT_EQ(help.find(hidden), std::string::npos) << hidden;
  for (const char* shown : {"--verbose", "--http_proxy", "--threads", "--parallel", "--push", "--dots"})
    EXPECT_NE(help.find(shown), std::string::npos) << shown;
}

// Help output needs no settings, so the broken file does not stop it: every case exits 0 with
// nothing on standard error.
TEST_F(CmdTest, HelpNeverReadsTheSettingsFile) {
  Write("cwd/tessaro.settings.json", "{ broken");
  const std::pair<Args, std::string> cases[] = {
      {{}, "A command-line tool to configure Micrsoft SQL Server\n\nUsage:\n  tessaro [command]\n"},
      {{"-v"}, "A command-line tool to configure Micrsoft SQL Server\n\n"},
      {{"report"}, "Run various reports\n\nUsage:\n  tessaro report [command]\n"},
      {{"report", "extra"}, "Run various reports\n\n"},
      {{"vault"}, "Manage local credential vault\n\nUsage:\n  tessaro vault [command]\n"},
      {{"test", "-h"}, "Test configuration files against target SQL Servers\n\nUsage:\n  tessaro test [flags]\n"},
      {{"query", "--help"}, "Run a SQL query against the targets\n\nUsage:\n  tessaro query query_file [flags]\n"},
      {{"help", "vault", "save"},
       "save a credential to the vault with an optional login\n\nUsage:\n"
       "  tessaro vault save TESSARO_CREDENTIAL [LOGIN] [flags]\n"},
      {{"help", "update"}, "Sample use:\n\ntessaro update - checks for a new 'stable' release and ask to update\n"},
      {{"help", "nosuch"}, "Unknown help topic [`nosuch`]\nUsage:\n  tessaro [command]\n"},
      {{"completion"}, "Generate the autocompletion script for the specified shell\n"},
  };
  for (const auto& [args, head] : cases) {
    Outcome o = Run(args);
    EXPECT_EQ(o.code, 0) << head;
    EXPECT_EQ(o.err, "") << head;
    // Only the head of the help is compared, so later lines may change without breaking this test.
    EXPECT_EQ(o.out.substr(0, head.size()), head);
  }
  Outcome root = Run({});
  // Commands in alphabetical order.
  size_t apply = root.out.find("  apply "), test = root.out.find("  test "), version = root.out.find("  version ");
  EXPECT_TRUE(apply < test && test < version) << root.out;
}

// The long help of update keeps the space at the end of its sample lines.
TEST_F(CmdTest, UpdateLongHelpKeepsItsTrailingBlanks) {
  std::string out = Run({"update", "-h"}).out;
  EXPECT_NE(out.find("tessaro update channel_name \n  - check for a new release in 'channel_name' and ask to update\n"),
            std::string::npos);
  EXPECT_NE(out.find("tessaro update channel_name version \n"), std::string::npos);
  EXPECT_NE(out.find("Currently there are two channels: 'stable' and 'beta'\n\nUsage:\n"
                     "  tessaro update [channel_name|list] [version] [flags]\n"),
            std::string::npos);
}

TEST_F(CmdTest, VersionPrintsTheLineAlone) {
  Outcome o = Run({"version"});
  EXPECT_EQ(o.code, 0);
  // version writes its line and nothing else, and logs nothing.
  EXPECT_EQ(o.out, appConfig.VersionString() + "\n");
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.log, "");
}

TEST_F(CmdTest, BashCompletionOffersTheWordsAfterACommand) {
  Outcome o = Run({"completion", "bash"});
  ASSERT_EQ(o.code, 0);
  // The script is written to a file and sourced by bash, with COMP_WORDS and COMP_CWORD set as
  // bash sets them before calling _tessaro.
  Write("completion.bash", o.out);
  std::string probe = Path("probe.sh");
  Write("probe.sh", "source '" + Path("completion.bash") +
                        "'\nCOMP_WORDS=(tessaro --verbose vault '')\nCOMP_CWORD=3\n_tessaro\n"
                        "echo \"${COMPREPLY[*]}\"\nCOMP_WORDS=(tessaro test --t)\nCOMP_CWORD=2\n_tessaro\n"
                        "echo \"${COMPREPLY[*]}\"\n");
  std::string cmd = "bash '" + probe + "' > '" + Path("probe.out") + "' 2>&1";
  // A non-zero status here means bash could not run the probe; its own output is in probe.out.
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream in(Path("probe.out"));
  std::string vault, test;
  // The probe echoes one line per completion, in the order they ran.
  std::getline(in, vault);
  std::getline(in, test);
  // After vault the subcommands come first and then the flags, with no hidden flag among them.
  EXPECT_EQ(vault.rfind("get init list save test --verbose --debug", 0), 0u) << vault;
  EXPECT_EQ(vault.find("--path"), std::string::npos);
  // "--t" completes to the three flags of test that begin with it.
  EXPECT_EQ(test, "--target --tag --threads");
}

}  // namespace
}  // namespace tessaro::cmd
