#pragma once
// The fixture of the end-to-end tests: a configuration folder with its own
// home and vault, the simulator started in this process, and tessaro run
// as a child process whose exit status, console lines, the simulator's
// journal and the audit file a test reads.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/format.h"
#include "log/capture.h"
#include "sim/test/fixture.h"
#include "tessaro/cmd/cmd.h"
#include "testutil/tempdir.h"

namespace tessaro::e2e {

namespace fs = std::filesystem;

inline std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void Write(const std::string& path, const std::string& text) {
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
  // The program reads input from its standard input, or the descriptor
  // terminal (a terminal's slave side) when that is given.
  Child(const std::string& dir, std::vector<std::string> argv, const std::string& input,
        const std::vector<std::string>& extraEnv = {}, int terminal = -1)
      : dir_(dir) {
    Write(dir_ + "/stdin.txt", input);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (terminal >= 0) posix_spawn_file_actions_adddup2(&fa, terminal, 0);
    else posix_spawn_file_actions_addopen(&fa, 0, (dir_ + "/stdin.txt").c_str(), O_RDONLY, 0);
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

// The statements of the journal that change what the server stores.
inline std::vector<std::string> ChangeStatementsOf(sim::Server& server) {
  std::vector<std::string> out;
  for (const auto& e : server.journal().Entries())
    if (sim::test::IsChangeStatement(e)) out.push_back(e.text);
  return out;
}

// The statements of the "[server] SQL: ..." and "[server] [db] SQL: ..."
// lines of a run's output, each with its marked continuation lines, sorted,
// the transaction framing left out.
inline std::vector<std::string> SQLStatements(const std::string& out) {
  std::vector<std::string> found;
  std::istringstream lines(out);
  bool continued = false;  // the last line began a statement kept in found
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (continued && line.starts_with("  | ")) {
      found.back() += "\n" + line.substr(4);
      continue;
    }
    continued = false;
    size_t at = line.find("] SQL: ");
    if (!line.starts_with("[") || at == std::string::npos) continue;
    std::string statement = line.substr(at + 7);
    if (statement.starts_with("BEGIN TRANSACTION") || statement.starts_with("COMMIT TRANSACTION")) continue;
    found.push_back(std::move(statement));
    continued = true;
  }
  std::sort(found.begin(), found.end());
  return found;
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
  std::string Target(const std::string& name, int port = 0, const std::string& extra = "",
                     const std::string& credential = "sim-sa") const {
    return base::Sprintf("target \"%s\" {\n  fqdn = \"127.0.0.1,%d\"\n  tessaro_credential = \"%s\"\n%s}\n",
                         name, port ? port : server_->port(), credential, extra);
  }
  void Config(const std::string& rel, const std::string& text) { Write(dir_ / ("config/" + rel), text); }

  Outcome Run(std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.begin(), TESSARO_BIN);
    return Child(dir_.path(), args, input).Wait();
  }
  // The command tree run inside this process as the child would run it:
  // in the test's folder, with its home and vault and no colour; the
  // output is what the command and the logger wrote.
  Outcome RunHere(const std::vector<std::string>& args) {
    testutil::Env env;
    env.Set("HOME", dir_ / "home");
    env.Set("LOCALAPPDATA", dir_ / "appdata");
    env.Set("XDG_DATA_HOME", dir_ / "data");
    env.Set("NO_COLOR", "1");
    std::string here = fs::current_path();
    fs::current_path(dir_.path());
    Outcome o;
    std::ostringstream out, err;
    {
      log::Capture console;
      o.status = cmd::Execute(args, out, err);
      o.out = out.str() + err.str() + console.Text();
    }
    fs::current_path(here);
    return o;
  }
  // A run whose target the check before sending refuses.
  virtual Outcome Check(const std::vector<std::string>& args) { return Run(args); }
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
  // test and apply --confirm each refuse the target, their output holding
  // every text of want and never the earlier change ("should be 50") the
  // pass would have made first; the journal holds no change.
  void ExpectRefusedBeforeAnyChange(const std::vector<std::string>& want) {
    for (std::vector<std::string> args : {std::vector<std::string>{"test"}, {"apply", "--confirm"}}) {
      Outcome o = Check(args);
      EXPECT_EQ(o.status, 1) << args[0] << ":\n" << o.out;
      for (const auto& w : want) EXPECT_NE(o.out.find(w), std::string::npos) << args[0] << ": " << w << "\n" << o.out;
      ExpectEachPlaceOnce(o);
      EXPECT_EQ(o.out.find("should be 50"), std::string::npos) << args[0] << ":\n" << o.out;
    }
    EXPECT_EQ(ChangeStatementsOf(*server_), std::vector<std::string>{});
  }
  // A refusal names its resource once, by its place ("type::id (file:line)"),
  // and an attribute by its range alone: no text of it says the resource
  // again beside the range ("type::id @ range").
  static void ExpectEachPlaceOnce(const Outcome& o) { EXPECT_EQ(o.out.find(" @ "), std::string::npos) << o.out; }
  // apply --confirm succeeds, and a second test finds nothing to change.
  void ExpectAppliesAndSettles() {
    Outcome apply = Run({"apply", "--confirm"});
    ASSERT_EQ(apply.status, 0) << apply.out;
    Outcome again = Run({"test"});
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_EQ(again.out.find("should be"), std::string::npos) << again.out;
  }
  bool HandlersMissing(const Outcome& o) const {
    return o.out.find("not supported yet") != std::string::npos;
  }

  testutil::TempDir dir_;
  std::shared_ptr<sim::Server> server_;
};

// The cases of a table share one simulator and one prepared folder. The
// first case of a suite starts the simulator and calls Prepare (the vault's
// credentials, the state and the configuration files every case needs);
// each later case starts from a copy of that folder and the state Prepare
// left, with an empty journal and no faults. A simulator and the vault's
// processes for every case would cost more than the case's own runs.
//
// The runs the check refuses go through the command tree in this process,
// the path the program's own runs take, but for the first case of the
// suite: it runs the program, which proves the exit status and the console
// of the real command for the table.
class TableTest : public E2ETest {
 public:
  static void TearDownTestSuite() { table_.reset(); }

 protected:
  // What every case of the table begins with, done once.
  virtual void Prepare() {}

  // How a table's target is reached: as sa, or as deployer, a sysadmin
  // login of its own, for a table whose cases touch sa.
  enum class Connect { AsSa, AsDeployer };
  // The setup the refusal tables share: the simulator as the one target,
  // reached as connect says (deployer is added to the server, its
  // credential sim-dep to the vault), and the vault credential ok-cred
  // for the logins the cases create.
  void RefusalTarget(Connect connect) {
    std::string credential = "sim-sa";
    if (connect == Connect::AsDeployer) {
      server_->WithState([](sim::State& s) {
        s.doc()["logins"].push_back({{"name", "deployer"}, {"type", "sql"}, {"password", "Dep1oyer!x"},
                                     {"sysadmin", true}, {"default_database", "master"}});
      });
      Vault("sim-dep", "deployer", "Dep1oyer!x");
      credential = "sim-dep";
    }
    Vault("ok-cred", "", "Ok-Pa55word-1");
    Config("targets.hcl", Target("sim", 0, "", credential));
  }

  Outcome Check(const std::vector<std::string>& args) override { return endToEnd_ ? Run(args) : RunHere(args); }

  void SetUp() override {
    if (table_) {
      server_ = table_->server;
      fs::copy(table_->dir.path(), dir_.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
      server_->WithState([&](sim::State& s) { s.doc() = table_->state; });
      server_->journal().Clear();
      server_->faults().Clear();
      return;
    }
    endToEnd_ = true;
    E2ETest::SetUp();
    if (HasFatalFailure()) return;
    Prepare();
    if (HasFatalFailure()) return;
    auto table = std::make_unique<Table>();
    table->server = server_;
    fs::copy(dir_.path(), table->dir.path(), fs::copy_options::recursive);
    table->state = server_->WithState([](sim::State& s) { return std::as_const(s).doc(); });
    table_ = std::move(table);
  }

 private:
  struct Table {
    std::shared_ptr<sim::Server> server;
    testutil::TempDir dir;
    sim::Json state;
  };
  static inline std::unique_ptr<Table> table_;
  bool endToEnd_ = false;
};

}  // namespace tessaro::e2e
