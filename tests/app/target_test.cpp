// Processing one target: the connection and rights check against the
// simulator, the resource loop with its audit records, and what the targets
// of one run share.
#include "app/target.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/interrupt.h"
#include "base/format.h"
#include "log/capture.h"
#include "pkg/audit/logfile.h"
#include "pkg/audit/read.h"
#include "pkg/dmap/dmap.h"
#include "pkg/vault/local/local.h"
#include "sim/test/fixture.h"
#include "testutil/counting_fs.h"
#include "testutil/tempdir.h"
#include "vorn/config/fs.h"
#include "vorn/config/resource_file.h"
#include "vorn/kit/handler_contract.h"
#include "vorn/kit/reading.h"

namespace tessaro::app {
namespace {

// Puts the given file system in place of the program's for one test and the
// operating system's back when the test ends.
struct ScopedFS {
  explicit ScopedFS(std::shared_ptr<base::FS> fs) { vorn::SetFS(std::move(fs)); }
  // The no-op deleter lets the process-wide OSFS object sit in a shared_ptr without ever being
  // deleted.
  ~ScopedFS() { vorn::SetFS(std::shared_ptr<base::FS>(&base::OSFS(), [](base::FS*) {})); }
  ScopedFS(const ScopedFS&) = delete;
  ScopedFS& operator=(const ScopedFS&) = delete;
};

// Reads a file as lines without their newlines. A file that cannot be opened yields an empty
// vector.
std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> out;
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Fixture for processResources. It opens an audit log in a temporary folder and sets up a server
// whose instance, domain and login fill each audit event. It also sets up a task that points at
// the app and the log.
class ResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // task_ keeps only a raw pointer to the log file, so log_ must outlive every use of task_.
    auto f = audit::Open(dir_.path(), dates::Now(), "ann");
    ASSERT_TRUE(f);
    log_ = std::move(*f);
    srv_.InstanceName = "SIMHOST\\SIM1";
    srv_.Domain = "SIMDOM";
    srv_.OriginalLogin = "sa";
    task_.target.Name = "sim";
    task_.app = &app_;
    task_.logfile = log_.get();
  }
  // The interrupt flag set by InterruptStopsBeforeTheNextResource is cleared here so that it
  // cannot stop later tests.
  void TearDown() override { ResetInterrupt(); }

  // Five resources; the third fails after running one statement. The
  // statements are recorded as a handler records what it ran.
  vorn::ProcessResult Fake(size_t i) {
    calls_.push_back(i);
    vorn::HandlerRun run(srv_, task_.apply);
    run.result.Messages.push_back(base::Sprintf("resource %d", i));
    if (i == 0) {
      run.result.Dirty = true;
      run.result.LogMessage = "login ann created";
      // Record returns an error value, and here it is expected to be empty.
      EXPECT_FALSE(run.Record("master", "CREATE LOGIN [ann] WITH PASSWORD = N'_masked_'"));
    }
    if (i == 2) {
      run.result.Dirty = true;
      EXPECT_FALSE(run.Record("Sales", "CREATE USER [ann] FOR LOGIN [ann]"));
      // The error is set after the statement is recorded. Resource 2 therefore fails with its
      // statement already audited, and the loop never calls resources 3 or 4.
      run.result.Error = base::New("create-s.execute: cxn.exec: User already exists <x>");
    }
    return run.Done();
  }

  log::Capture cap_;
  testutil::TempDir dir_;
  std::unique_ptr<audit::LogFile> log_;
  ormo::Server srv_;
  App app_;
  Task task_;
  std::vector<size_t> calls_;
};

TEST_F(ResourcesTest, ApplyAuditsWhatRanUpToTheFailure) {
  task_.apply = true;
  TaskResult r;
  // Five resources are offered, but resource 2's error ends the loop. calls_ is then 0, 1, 2, and
  // Rules counts the three that ran.
  processResources(task_, srv_, 5, [this](size_t i) { return Fake(i); }, r);
  EXPECT_EQ(calls_, (std::vector<size_t>{0, 1, 2}));
  EXPECT_EQ(r.Rules, 3);
  EXPECT_TRUE(r.Dirty);
  EXPECT_FALSE(r.Skipped);
  // The pass names the target when it reports the error.
  EXPECT_EQ(r.Err.Message(), "create-s.execute: cxn.exec: User already exists <x>");
  // Each handler message is logged with the instance name in brackets, one line per resource that
  // ran.
  EXPECT_EQ(cap_.Text(),
            "XXX [SIMHOST\\SIM1] resource 0\r\nXXX [SIMHOST\\SIM1] resource 1\r\nXXX [SIMHOST\\SIM1] resource 2\r\n");

  auto events = audit::GetEvents(dir_.path());
  ASSERT_TRUE(events) << events.error().Message();
  // Resource 1 records nothing, so the four events are resource 0's log message, its CREATE LOGIN,
  // resource 2's CREATE USER, and a closing err event carrying resource 2's error.
  ASSERT_EQ(events->size(), 4u);
  const auto& e = *events;
  EXPECT_EQ(e[0].Message, "login ann created");
  EXPECT_EQ(e[0].Instance, "SIMHOST\\SIM1");
  EXPECT_EQ(e[0].Domain, "SIMDOM");
  EXPECT_EQ(e[0].User, "sa");
  EXPECT_EQ(e[1].Command, "CREATE LOGIN [ann] WITH PASSWORD = N'_masked_'");
  EXPECT_EQ(e[1].Database, "master");
  EXPECT_EQ(e[2].Command, "CREATE USER [ann] FOR LOGIN [ann]");
  // A statement recorded without an error has an empty level. Only the error event is marked err,
  // and it has no command.
  EXPECT_EQ(e[2].Level, "");
  EXPECT_EQ(e[3].Level, "err");
  EXPECT_EQ(e[3].Error, "create-s.execute: cxn.exec: User already exists <x>");
  EXPECT_EQ(e[3].Command, "");
}

TEST_F(ResourcesTest, AFailedStatementInTheResultIsItsErrRecord) {
  task_.apply = true;
  TaskResult r;
  // Each resource records a statement and then records a failing one, passing it to Stop. That
  // failed record becomes the err event itself, so the statement and its error share one event.
  processResources(
      task_, srv_, 2,
      [this](size_t) {
        vorn::HandlerRun run(srv_, true);
        EXPECT_FALSE(run.Record("master", "ALTER LOGIN [a] DISABLE"));
        run.Stop(run.Record("master", "DROP LOGIN [a]", base::New("db.exec: in use")));
        return run.Done();
      },
      r);
  // Stop ends the loop after the first of the two resources, and two events are written: the ALTER
  // and the failed DROP.
  EXPECT_EQ(r.Rules, 1);
  auto events = audit::GetEvents(dir_.path());
  ASSERT_TRUE(events);
  ASSERT_EQ(events->size(), 2u);
  EXPECT_EQ((*events)[1].Command, "DROP LOGIN [a]");
  EXPECT_EQ((*events)[1].Level, "err");
  EXPECT_EQ((*events)[1].Error, "db.exec: in use");
}

// Without apply the same three resources run, but nothing is written to the audit file.
TEST_F(ResourcesTest, TestPassWritesNoAudit) {
  TaskResult r;
  processResources(task_, srv_, 5, [this](size_t i) { return Fake(i); }, r);
  EXPECT_EQ(r.Rules, 3);
  EXPECT_EQ(Lines(log_->Path()).size(), 0u);
}

TEST_F(ResourcesTest, DotsOnePerResource) {
  app_.Dots = true;
  TaskResult r;
  // With Dots set, each resource adds one dot to the log and no line ending, so two resources give
  // "..".
  processResources(task_, srv_, 2, [](size_t) { return vorn::ProcessResult{}; }, r);
  EXPECT_EQ(cap_.Text(), "..");
}

TEST_F(ResourcesTest, InterruptStopsBeforeTheNextResource) {
  task_.apply = true;
  TaskResult r;
  processResources(
      task_, srv_, 5,
      [this](size_t i) {
        // The interrupt arrives while resource 0 runs. That resource still finishes and is
        // audited, and the flag is seen before resource 1 is called.
        Interrupt(SIGINT);
        return Fake(i);
      },
      r);
  EXPECT_EQ(calls_, std::vector<size_t>{0});
  EXPECT_EQ(r.Rules, 1);
  EXPECT_EQ(r.Err.Message(), "interrupted");
  EXPECT_EQ(Lines(log_->Path()).size(), 2u);  // what ran is audited
}

// Each test starts a simulator with the default state and opens a domain map on an in-memory file
// system. The target connects over loopback as sa.
class TargetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = sim::test::StartServer(sim::test::DefaultState());
    ASSERT_NE(server_, nullptr);
    auto dm = dmap::Open(fs_, "");
    ASSERT_TRUE(dm);
    map_ = std::move(*dm);
    task_.target.Name = "Sim";
    // The simulator picks its port when it starts, so the address is built after StartServer.
    task_.target.FQDN = base::Sprintf("127.0.0.1:%d", server_->port());
    task_.target.Credential = vault::Credential{"sim-sa", "sa", "Simulat0r!", ""};
    task_.app = &app_;
    task_.domainMap = map_.get();
  }
  log::Capture cap_;
  std::unique_ptr<sim::Server> server_;
  base::MemFS fs_;
  std::unique_ptr<dmap::DomainMap> map_;
  App app_;
  Task task_;
};

TEST_F(TargetTest, UnreachableServerIsAFailure) {
  // Nothing is expected to listen on loopback port 1. The small ConnectTimeout keeps the failed
  // connection attempt short.
  task_.target.FQDN = "127.0.0.1:1";
  task_.target.ConnectTimeout = 2;
  TaskResult r = processTarget(task_);
  EXPECT_TRUE(r.Skipped);
  EXPECT_TRUE(r.Err.Message().starts_with("ormo.newservercxn: ")) << r.Err.Message();
  // A target that never connected is not added to the domain map.
  EXPECT_FALSE(map_->Get("sim"));
}

TEST_F(TargetTest, LoginWithoutSysadminIsSkippedWithoutError) {
  // Adds a SQL login that can connect but lacks sysadmin, and the target then uses it.
  server_->WithState([](sim::State& s) {
    s.doc()["logins"].push_back({{"name", "app"}, {"type", "sql"}, {"password", "pw"}, {"sysadmin", false}});
  });
  task_.target.Credential = vault::Credential{"app", "app", "pw", ""};
  // The skip message is logged at verbose level, so the level is raised to capture it.
  log::SetLevel(log::VERBOSE);
  TaskResult r = processTarget(task_);
  EXPECT_TRUE(r.Skipped);
  EXPECT_FALSE(r.Err);
  EXPECT_EQ(r.Rules, 0);
  // The log prefix joins the target name, its address and the instance name reported by the
  // server.
  std::string want = base::Sprintf("[Sim => 127.0.0.1:%d => SIMHOST\\SIM1] not sysadmin; skipping\r\n", server_->port());
  EXPECT_EQ(cap_.Text(), want);
  EXPECT_FALSE(map_->Get("sim"));
}

TEST_F(TargetTest, SysadminTargetIsRecordedInTheDomainMap) {
  (void)processTarget(task_);
  auto e = map_->Get("sim");
  ASSERT_TRUE(e);
  // The instance name SIMHOST\SIM1 is stored split into its computer and instance parts, alongside
  // the server's domain.
  EXPECT_EQ(e->Computer, "SIMHOST");
  EXPECT_EQ(e->Instance, "SIM1");
  EXPECT_EQ(e->Domain, "SIMDOM");
  EXPECT_FALSE(e->AzureDB);
}

// Each resource is read by its type once in a pass through the driver: the
// tag passes read tags only, the resource map no resource, and the handler
// is given the reading the target's plan made.
TEST_F(TargetTest, EachResourceIsReadOncePerPass) {
  // Configuration files are read through vorn's file system, so an in-memory one holds this test's
  // defaults.hcl until scoped is destroyed.
  auto fs = std::make_shared<base::MemFS>();
  ScopedFS scoped(fs);
  ASSERT_FALSE(fs->WriteFile("defaults.hcl",
                             "resource \"database\" \"Alpha\" {}\n"
                             "resource \"database\" \"Beta\" { recovery_model = \"simple\" }\n"
                             "resource \"database\" \"Old\" { ensure = \"absent\" }\n"
                             "user_databases {\n  include = [\"Alpha\"]\n"
                             "  resource \"database_role\" \"r\" { role = \"r\" }\n}\n",
                             0600));
  // Old has ensure = absent and is still read once. Of the databases, user_databases includes only
  // Alpha, so a single role is planned. That gives four rules in all.
  const std::vector<std::pair<std::string, int>> once{{"database::Alpha", 1},
                                                      {"database::Beta", 1},
                                                      {"database::Old", 1},
                                                      {"database_role::database_role-Alpha-r", 1}};
  for (bool apply : {false, true}) {
    task_.apply = apply;
    // A fresh counter in each iteration keeps the test pass and the apply pass apart, and both
    // passes expect the same counts.
    vorn::ReadCounter reads;
    TaskResult r = processTarget(task_);
    ASSERT_FALSE(r.Err) << r.Err.Message() << "\n" << cap_.Text();
    EXPECT_EQ(r.Rules, 4);
    EXPECT_EQ(reads.All(), once) << (apply ? "apply" : "test");
  }
}

// A user_databases block of the defaults file expands over the database a
// node file read after it creates. Each file is read once for each of the
// pass's three readings (its tags, its variables and its blocks), which
// share one parse in the run.
TEST_F(TargetTest, UserDatabasesSeeLaterFilesAndEachFileIsParsedOncePerPass) {
  auto fs = std::make_shared<testutil::CountingFS>();
  ScopedFS scoped(fs);
  ASSERT_FALSE(fs->MkdirAll("nodes", 0700));
  // The user_databases block names Gamma before any file has declared it. Gamma is created only by
  // the node file for SIMHOST.
  ASSERT_FALSE(fs->WriteFile("defaults.hcl",
                             "user_databases {\n  include = [\"Alpha\", \"Gamma\"]\n"
                             "  resource \"database_role\" \"r\" { role = \"r\" }\n}\n"
                             "resource \"database\" \"Alpha\" {}\n",
                             0600));
  ASSERT_FALSE(fs->WriteFile("nodes/SIMHOST.hcl", "resource \"database\" \"Gamma\" {}\n", 0600));
  const std::vector<std::string> files{"defaults.hcl", "nodes/SIMHOST.hcl"};
  // ParseCount accumulates over the run, so the counts before both passes are kept and compared at
  // the end.
  std::vector<int> parses;
  for (const auto& f : files) parses.push_back(vorn::ParseCount(f));
  for (bool apply : {false, true}) {
    task_.apply = apply;
    // Reset clears the per-file read counts, so each pass is checked on its own reads.
    fs->Reset();
    vorn::ReadCounter reads;
    TaskResult r = processTarget(task_);
    ASSERT_FALSE(r.Err) << r.Err.Message() << "\n" << cap_.Text();
    EXPECT_EQ(r.Rules, 4);
    std::vector<std::pair<std::string, int>> got = reads.All();
    std::sort(got.begin(), got.end());
    const std::vector<std::pair<std::string, int>> once{{"database::Alpha", 1},
                                                        {"database::Gamma", 1},
                                                        {"database_role::database_role-Alpha-r", 1},
                                                        {"database_role::database_role-Gamma-r", 1}};
    EXPECT_EQ(got, once) << (apply ? "apply" : "test");
    for (const auto& f : files) EXPECT_EQ(fs->Reads(f), 3) << f;
  }
  // Across both passes each file was parsed once, so the second pass reused the first parse.
  for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(vorn::ParseCount(files[i]) - parses[i], 1) << files[i];
}

// A login block of the defaults file puts the login's user in the database
// a node file read after it creates: the user is planned after the
// database, tested and then made in it.
TEST_F(TargetTest, LoginUserDatabasesSeeLaterFiles) {
  auto fs = std::make_shared<base::MemFS>();
  ScopedFS scoped(fs);
  ASSERT_FALSE(fs->MkdirAll("nodes", 0700));
  // A login in the defaults file whose user_databases includes Gamma. The node file read later
  // declares Gamma.
  ASSERT_FALSE(fs->WriteFile("defaults.hcl",
                             "login \"app\" {\n  name = \"SIMDOM\\\\app\"\n"
                             "  user_databases {\n    include = [\"Gamma\"]\n  }\n}\n",
                             0600));
  ASSERT_FALSE(fs->WriteFile("nodes/SIMHOST.hcl", "resource \"database\" \"Gamma\" {}\n", 0600));
  for (bool apply : {false, true}) {
    task_.apply = apply;
    vorn::ReadCounter reads;
    TaskResult r = processTarget(task_);
    ASSERT_FALSE(r.Err) << r.Err.Message() << "\n" << cap_.Text();
    // Three rules: the login, the Gamma database and the login's user in Gamma.
    EXPECT_EQ(r.Rules, 3) << (apply ? "apply" : "test");
    std::vector<std::pair<std::string, int>> got = reads.All();
    std::sort(got.begin(), got.end());
    const std::vector<std::pair<std::string, int>> once{
        {"database::Gamma", 1}, {"database_user::SIMDOM\\app-Gamma-user", 1}, {"login::SIMDOM\\app", 1}};
    EXPECT_EQ(got, once) << (apply ? "apply" : "test");
  }
  // After the apply pass, the simulator's Gamma database must hold a user named after the login.
  bool made = false;
  server_->WithState([&](sim::State& s) {
    sim::Json* db = s.FindDatabase("Gamma");
    made = db && s.Find((*db)["users"], "SIMDOM\\app");
  });
  EXPECT_TRUE(made) << cap_.Text();
}

// Two targets of one run, tested side by side and then applied, each
// creating a SQL login of its own node file: the run's one SID map is read
// once, and the SIDs of both logins are recorded, neither write refused as a
// change by the other target.
TEST(RunTest, TargetsOfOneRunShareOneSIDMap) {
  log::Capture quiet;
  testutil::UserDirs dirs;
  auto fs = std::make_shared<testutil::CountingFS>();
  ScopedFS scoped(fs);
  // The local vault lives on the same counting file system. Credential c supplies the password for
  // both new logins.
  auto vault = local::OpenFS(vorn::FS());
  ASSERT_TRUE(vault) << vault.error().Message();
  ASSERT_FALSE(vault->Set("c", "", "Pw-123456"));
  ASSERT_FALSE(fs->MkdirAll("nodes", 0700));

  App app;
  app.Vault.Provider = "local";
  std::vector<std::unique_ptr<sim::Server>> servers;
  std::vector<vorn::Target> targets;
  for (std::string name : {"alpha", "beta"}) {
    sim::State state = sim::test::DefaultState();
    // Distinct machine names make each target read its own nodes/HOST_<name>.hcl, each creating
    // its own login.
    state.doc()["properties"]["machine_name"] = "HOST_" + name;
    servers.push_back(sim::test::StartServer(std::move(state)));
    ASSERT_NE(servers.back(), nullptr);
    ASSERT_FALSE(fs->WriteFile("nodes/HOST_" + name + ".hcl",
                               "resource \"login\" \"" + name + "\" { tessaro_credential = \"c\" }", 0600));
    vorn::Target t;
    t.Name = name;
    t.FQDN = base::Sprintf("127.0.0.1:%d", servers.back()->port());
    t.Credential = vault::Credential{"sim-sa", "sa", "Simulat0r!", ""};
    targets.push_back(std::move(t));
  }
  // Counts are cleared after setup, so only the reads and folder creations made by the two passes
  // are checked.
  fs->Reset();
  for (bool apply : {false, true}) {
    std::vector<Task> tasks;
    for (const auto& t : targets) tasks.push_back(NewTask(t, apply, app, nullptr, nullptr));
    // The test pass runs both targets with two workers side by side, and the apply pass runs them
    // one at a time.
    Pool pool(std::move(tasks), apply ? 1 : 2);
    pool.Run(processTarget);
    for (const auto& t : pool.Tasks) {
      EXPECT_FALSE(t.Result.Err) << t.target.Name << ": " << t.Result.Err.Message();
      EXPECT_TRUE(t.Result.Dirty) << t.target.Name;
    }
    if (!apply) {
      // During the side-by-side test pass, both targets together read the SID map only once.
      EXPECT_EQ(fs->Reads("state/sids.sidmap"), 1);
    }
  }
  // Over both passes the state folder is created once, though both targets write SIDs.
  EXPECT_EQ(fs->Mkdirs("state"), 1);
  auto map = fs->ReadFile("state/sids.sidmap");
  ASSERT_TRUE(map);
  // alpha's line starts the file and beta's follows on a later line, so both SIDs were recorded
  // and neither write replaced the other.
  EXPECT_TRUE(map->starts_with("alpha,0x")) << *map;
  EXPECT_NE(map->find("\nbeta,0x"), std::string::npos) << *map;
}

}  // namespace
}  // namespace tessaro::app
