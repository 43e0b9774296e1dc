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
#include <memory>
#include <sstream>
#include <thread>

#include "base/format.h"
#include "sim/test/fixture.h"
#include "testutil/tempdir.h"

extern char** environ;

namespace tessaro::e2e {
namespace {

namespace fs = std::filesystem;

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void Write(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

struct Outcome {
  int status = -1;  // exit status, or 128 + signal
  std::string out;  // standard output and standard error together
};

// One run of a program in the test's folder, with its private home.
class Child {
 public:
  Child(const std::string& dir, std::vector<std::string> argv, const std::string& input,
        const std::vector<std::string>& extraEnv = {})
      : dir_(dir) {
    Write(dir_ + "/stdin.txt", input);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, (dir_ + "/stdin.txt").c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, (dir_ + "/out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    std::vector<std::string> env = {"HOME=" + dir_ + "/home", "LOCALAPPDATA=" + dir_ + "/appdata",
                                    "XDG_DATA_HOME=" + dir_ + "/data", "PATH=/usr/bin:/bin", "NO_COLOR=1"};
    if (const char* tz = getenv("TZ")) env.push_back(std::string("TZ=") + tz);
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> cargv, cenv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    for (auto& e : env) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    // The child starts in the test's folder: the audit file goes there.
    std::string here = fs::current_path();
    fs::current_path(dir_);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    if (posix_spawn(&pid_, cargv[0], &fa, &attr, cargv.data(), cenv.data()) != 0) pid_ = -1;
    fs::current_path(here);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
  }
  pid_t pid() const { return pid_; }
  Outcome Wait() {
    Outcome o;
    int st = 0;
    if (pid_ > 0 && waitpid(pid_, &st, 0) == pid_) {
      o.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
    o.out = Slurp(dir_ + "/out.txt");
    return o;
  }

 private:
  std::string dir_;
  pid_t pid_ = -1;
};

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

class E2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = sim::test::StartServer(sim::test::DefaultState());
    ASSERT_NE(server_, nullptr);
    fs::create_directories(dir_ / "config");
    fs::create_directories(dir_ / "home");
    fs::create_directories(dir_ / "appdata");
    Vault("sim-sa", "sa", "Simulat0r!");
  }

  // Stores a credential in the private vault.
  void Vault(const std::string& name, const std::string& login, const std::string& password) {
    Outcome o = Child(dir_.path(), {VAULT_PUT_BIN, name, login}, password + "\n").Wait();
    ASSERT_EQ(o.status, 0) << o.out;
  }
  // A target block for the simulator (or another port).
  std::string Target(const std::string& name, int port = 0, const std::string& extra = "") const {
    return base::Sprintf("target \"%s\" {\n  fqdn = \"127.0.0.1,%d\"\n  tessaro_credential = \"sim-sa\"\n%s}\n",
                         name, port ? port : server_->port(), extra);
  }
  void Config(const std::string& rel, const std::string& text) { Write(dir_ / ("config/" + rel), text); }

  Outcome Run(std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.begin(), TESSARO_BIN);
    return Child(dir_.path(), args, input).Wait();
  }
  std::vector<std::string> Sent(std::string_view kind = "") const {
    std::vector<std::string> out;
    for (const auto& e : server_->journal().Entries())
      if (kind.empty() || e.kind == kind) out.push_back(e.text);
    return out;
  }
  size_t Logins() const { return Sent("login").size(); }
  std::string AuditText() const {
    std::string all;
    std::error_code ec;
    for (const auto& f : fs::recursive_directory_iterator(dir_ / "logs", ec))
      if (f.is_regular_file()) all += Slurp(f.path());
    return all;
  }
  bool HandlersMissing(const Outcome& o) const {
    return o.out.find("not supported yet") != std::string::npos;
  }

  testutil::TempDir dir_;
  std::unique_ptr<sim::Server> server_;
};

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

// The statements of the "[server] SQL: ..." and "[server] [db] SQL: ..."
// lines of a run's output, sorted, the transaction framing left out.
std::vector<std::string> SQLStatements(const std::string& out) {
  std::vector<std::string> found;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t at = line.find("] SQL: ");
    if (!line.starts_with("[") || at == std::string::npos) continue;
    std::string statement = line.substr(at + 7);
    if (statement.starts_with("BEGIN TRANSACTION") || statement.starts_with("COMMIT TRANSACTION")) continue;
    found.push_back(std::move(statement));
  }
  std::sort(found.begin(), found.end());
  return found;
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
  EXPECT_NE(o.out.find("ERROR [gone] ormo.newservercxn: "), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("connect 127.0.0.1,1: "), std::string::npos) << o.out;  // the address it tried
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
  EXPECT_TRUE(none.out.ends_with("ERROR target filter didn't match: nosuch\r\n")) << none.out;
  Outcome tag = Run({"test", "--tag", "prod"});  // every target is mapped first
  EXPECT_EQ(tag.status, 1);
  EXPECT_NE(tag.out.find("ERROR poll [gone 127.0.0.1,1]: "), std::string::npos) << tag.out;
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

TEST_F(E2ETest, AFailingResourceIsNamedWithItsFileAndLine) {
  Config("targets.hcl", Target("sim"));
  Config("defaults.hcl", "# alerts\n\nresource \"agent_alert\" \"sev17\" {\n  severity = 17\n"
                         "  delay_between_responses = \"9999999999h\"\n}\n");
  Outcome o = Run({"test"});
  EXPECT_EQ(o.status, 1) << o.out;
  EXPECT_NE(o.out.find("ERROR [sim] [sim] agent_alert::sev17 (defaults.hcl:3): time: invalid duration"),
            std::string::npos)
      << o.out;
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
  static constexpr const char* kCreate = "CREATE LOGIN [victim] WITH PASSWORD=N'_masked_' ;";

  // Starts an apply that creates the login and holds the reset after it.
  std::unique_ptr<Child> StartHeld() {
    Vault("victim", "victim", "Vict-Im-1234!");
    Config("targets.hcl", Target("sim"));
    Config("defaults.hcl", "resource \"login\" \"victim\" {\n  tessaro_credential = \"victim\"\n}\n");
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
  bool Recorded() const { return AuditText().find(std::string("\"cmd\":\"") + kCreate + "\"") != std::string::npos; }
  bool Created() {
    bool found = false;
    server_->WithState([&](sim::State& s) { found = s.FindLogin("victim") != nullptr; });
    return found;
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

}  // namespace
}  // namespace tessaro::e2e
