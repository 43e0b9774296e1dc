// The test and apply passes with stand-ins for selection and target
// processing: which targets run, in which pass, and what the console shows.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <sstream>

#include "app/interrupt.h"
#include "app/pass.h"
#include "log/capture.h"
#include "pkg/audit/logfile.h"
#include "pkg/dmap/dmap.h"
#include "testutil/tempdir.h"

namespace tessaro::app {
namespace {

// A target whose FQDN equals its name, so fmtname shows just the name.
vorn::Target T(std::string name) {
  vorn::Target t;
  t.Name = name;
  t.FQDN = name;
  return t;
}

// A memory file system whose writes fail on demand.
class FailingFS : public base::MemFS {
 public:
  bool fail = false;
  // While fail is set, every write returns a disk-full error instead of reaching the memory store.
  // The fixture opens its domain map on this file system, so the map's flush fails the same way.
  base::Error WriteFile(const std::string& path, std::string_view data, mode_t mode) override {
    if (fail) return base::New("disk full");
    return MemFS::WriteFile(path, data, mode);
  }
};

// A pass over fixed targets whose outcomes a test sets per target name.
class PassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto dm = dmap::Open(fs_, "");
    ASSERT_TRUE(dm);
    app_.DomainMap = std::move(*dm);
    // Setup always succeeds by default; one test replaces it to check early errors.
    deps_.setup = [](App&) { return base::Error(); };
    // As many cores as the tests' workers, whatever the machine has.
    deps_.cores = [] { return 8u; };
    // Counts its calls so a test can see that the apply pass selects afresh. It returns the names
    // in names_ as targets from targets.hcl.
    deps_.filter = [this](App&) -> base::Result<Selection> {
      ++filters_;
      Selection s{"targets.hcl", {}};
      for (const auto& n : names_) s.targets.push_back(T(n));
      return s;
    };
    // Records each task in tested_ or applied_ according to its apply flag, under mu_, because
    // workers call this concurrently. It checks that the task carries the audit file opened for
    // this pass, runs any hook, and returns the outcome set for that name or an empty result.
    deps_.process = [this](const Task& t) {
      std::lock_guard<std::mutex> lock(mu_);
      (t.apply ? applied_ : tested_).push_back(t.target.Name);
      EXPECT_EQ(t.logfile, audit_);
      if (hook_) hook_(t);
      auto it = outcomes_.find(t.target.Name);
      return it == outcomes_.end() ? TaskResult{} : it->second;
    };
    // Counts each opening and keeps the raw pointer, so process can compare it with each task's
    // logfile. The owning pointer is returned to the pass.
    deps_.openAudit = [this]() -> base::Result<std::unique_ptr<audit::LogFile>> {
      ++audits_;
      auto f = audit::Open(dir_.path(), dates::Now(), "ann");
      if (f) audit_ = f->get();
      return f;
    };
    deps_.listTargets = [this](const App&, const std::vector<vorn::Target>& ts) { listed_ = ts.size(); };
    deps_.input = &input_;
    deps_.pause = [] {};
  }
  // Clears any interrupt a test raised, since the interrupt is read through free functions and
  // would otherwise still be set for later tests.
  void TearDown() override { ResetInterrupt(); }

  Status Run() { return testApply(app_, deps_); }
  std::string Out() const { return cap_.Text(); }

  log::Capture cap_;
  testutil::TempDir dir_;
  FailingFS fs_;
  App app_;
  PassDeps deps_;
  std::istringstream input_;
  std::vector<std::string> names_{"a", "b", "c"};
  std::map<std::string, TaskResult> outcomes_;
  std::function<void(const Task&)> hook_;
  std::mutex mu_;
  std::vector<std::string> tested_, applied_;
  audit::LogFile* audit_ = nullptr;
  int filters_ = 0, audits_ = 0;
  size_t listed_ = 0;
};

// A result marked dirty with the given rule count: this is the outcome that puts a target into the
// apply pass.
TaskResult Dirty(std::int64_t rules = 1) {
  TaskResult r;
  r.Dirty = true;
  r.Rules = rules;
  return r;
}

// Skipped targets are left out of Tested, so three targets with one skipped gives 2. The rule
// counts 1000 and 234 sum to 1,234, printed with a thousands separator.
TEST_F(PassTest, TestPassSummarisesAndNeverPrompts) {
  outcomes_["a"] = Dirty(1000);
  outcomes_["b"].Skipped = true;
  outcomes_["c"].Rules = 234;
  EXPECT_EQ(Run(), Status::Ok);
  EXPECT_EQ(tested_, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(applied_.empty());
  EXPECT_EQ(Out(),
            "Processing 3 targets from 'targets.hcl'\r\n"
            "Targets: Tested: 2  Skipped: 1  Total Rules: 1,234\r\n"
            "Done.\r\n");
  EXPECT_EQ(audits_, 1);  // opened in test passes too
}

TEST_F(PassTest, FailedTargetsAreNamedInOrderAndEndTheCommand) {
  names_ = {"a", "b", "c", "d", "e"};
  // With two workers over five targets, b's failure is logged with the target's tag and followed
  // by "errors occurred". The summary and Done lines are not printed.
  app_.Threads = 2;
  outcomes_["b"].Err = base::New("[b] boom");
  EXPECT_EQ(Run(), Status::Failed);
  std::string out = Out();
  // The target tag is printed before the error's own message, which already names the target, so
  // [b] shows twice.
  EXPECT_NE(out.find("ERROR [b] [b] boom\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("ERROR errors occurred\r\n"), std::string::npos);
  EXPECT_EQ(out.find("Targets:"), std::string::npos);
  EXPECT_EQ(out.find("Done."), std::string::npos);
}

TEST_F(PassTest, OneWorkerStopsAtTheFirstFailure) {
  // An apply run uses one worker (see WorkerCount), so the first failure stops the queue and the
  // untouched targets are listed as not processed.
  outcomes_["a"].Err = base::New("[a] ormo.newservercxn: unreachable");
  app_.Apply = true;
  EXPECT_EQ(Run(), Status::Failed);
  EXPECT_EQ(tested_, std::vector<std::string>{"a"});
  EXPECT_EQ(Out(),
            "Processing 3 targets from 'targets.hcl'\r\n"
            "ERROR [a] [a] ormo.newservercxn: unreachable\r\n"
            "WARN  targets not processed: b, c\r\n"
            "ERROR errors occurred\r\n");
}

TEST_F(PassTest, APushNoScriptTookIsRefusedNamingTheFile) {
  // A push file that no target reports as pushed fails the run before any prompt, and the error
  // names the file.
  app_.PushFile = "nosuch.sql";
  app_.Apply = true;
  EXPECT_EQ(Run(), Status::Failed);
  EXPECT_TRUE(applied_.empty());
  EXPECT_EQ(Out(),
            "Processing 3 targets from 'targets.hcl'\r\n"
            "ERROR push file didn't match: nosuch.sql\r\n");
  // Once b reports the push as done, the same push file passes, here in a test pass.
  outcomes_["b"].Pushed = true;
  outcomes_["b"].Dirty = true;
  cap_.Clear();
  app_.Apply = false;
  EXPECT_EQ(Run(), Status::Ok);
}

TEST_F(PassTest, TwoWorkersRunTwoTargetsAtATime) {
  names_ = {"a", "b", "c", "d", "e"};
  app_.Threads = 2;
  std::mutex m;
  std::condition_variable cv;
  int running = 0, most = 0, arrived = 0;
  // Each call counts itself as running and raises most. The first two calls block until both have
  // arrived, so most reaches 2 only if two workers really run together. Later calls pass straight
  // through, because arrived is already at least 2.
  hook_ = [&](const Task&) {
    std::unique_lock<std::mutex> lock(m);
    ++running;
    ++arrived;
    most = std::max(most, running);
    cv.notify_all();
    // The first two wait for each other: both must be running at once.
    cv.wait(lock, [&] { return arrived >= 2; });
    --running;
  };
  // The hook runs under the stand-in's lock: release it for this test.
  deps_.process = [&](const Task& t) {
    hook_(t);
    std::lock_guard<std::mutex> lock(mu_);
    tested_.push_back(t.target.Name);
    return TaskResult{};
  };
  EXPECT_EQ(Run(), Status::Ok);
  EXPECT_EQ(most, 2);
  EXPECT_EQ(tested_.size(), 5u);
}

TEST_F(PassTest, ApplyConfirmedWorksOnTheDirtyTargetsOnly) {
  app_.Apply = true;
  outcomes_["b"] = Dirty();
  // The answer is matched without regard to case, and a CRLF line end is accepted.
  input_.str("CONFIRM\r\n");
  EXPECT_EQ(Run(), Status::Ok);
  EXPECT_EQ(tested_, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(applied_, std::vector<std::string>{"b"});
  EXPECT_EQ(Out(),
            "Processing 3 targets from 'targets.hcl'\r\n"
            "Targets: Tested: 3  Skipped: 0  Total Rules: 1\r\n"
            "Apply changes: 1 server\r\n"
            "Type 'confirm' to continue and apply changes: "
            "Apply: true\r\n"
            "WARN  targets filtered for servers with changes: before: 3; after: 1\r\n"
            "Processing 1 target from 'targets.hcl' (filtered for tested changes)\r\n"
            "Done.\r\n");
  EXPECT_EQ(filters_, 2);  // the apply pass selects afresh
}

TEST_F(PassTest, ApplyWithConfirmFlagSkipsTestAndPrompt) {
  app_.Apply = true;
  // ConfirmFlag skips both the test pass and the prompt, so every selected target is applied.
  app_.ConfirmFlag = true;
  EXPECT_EQ(Run(), Status::Ok);
  EXPECT_TRUE(tested_.empty());
  EXPECT_EQ(applied_, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(Out().find("Type 'confirm'"), std::string::npos);
  EXPECT_NE(Out().find("Processing 3 targets from 'targets.hcl'\r\nDone.\r\n"), std::string::npos) << Out();
}

TEST_F(PassTest, ApplyAllPromptsWithoutCountAndAppliesEverything) {
  names_ = {"a", "b", "c", "d", "e"};
  app_.Apply = true;
  // ApplyAll still prompts but leaves out the server count, and it applies all five targets
  // whether or not they are dirty.
  app_.ApplyAll = true;
  outcomes_["c"] = Dirty();
  input_.str("confirm\n");
  EXPECT_EQ(Run(), Status::Ok);
  EXPECT_EQ(applied_.size(), 5u);
  EXPECT_EQ(Out().find("Apply changes:"), std::string::npos);
  EXPECT_NE(Out().find("Type 'confirm'"), std::string::npos);
}

TEST_F(PassTest, NothingDirtyNeverPrompts) {
  app_.Apply = true;
  EXPECT_EQ(Run(), Status::Ok);
  // When no target is dirty, the apply pass and the prompt are skipped.
  EXPECT_TRUE(applied_.empty());
  std::string out = Out();
  EXPECT_NE(out.find("Done. No changes needed\r\n"), std::string::npos);
  EXPECT_EQ(out.find("Type 'confirm'"), std::string::npos);
}

TEST_F(PassTest, RefusedOrUnreadConfirmationAppliesNothing) {
  // A leading space or any other word is refused. Input that ends without a newline counts as EOF,
  // even when it says confirm.
  const std::pair<const char*, const char*> cases[] = {
      {" confirm\n", "ERROR apply changes was not confirmed\r\n"},
      {"yes\n", "ERROR apply changes was not confirmed\r\n"},
      // Input that ends before a line says so, and how to go without the prompt.
      {"confirm", "ERROR no answer came to the prompt (use --confirm to apply without it): EOF\r\n"},
      {"", "ERROR no answer came to the prompt (use --confirm to apply without it): EOF\r\n"},
  };
  for (const auto& [answer, line] : cases) {
    cap_.Clear();
    applied_.clear();
    app_.Apply = true;
    outcomes_["a"] = Dirty();
    // clear resets the EOF and fail bits left on the stream by the previous case before new text
    // is loaded.
    input_.clear();
    input_.str(answer);
    int paused = 0;
    // Counts pauses: there must be exactly one for each refused or unread answer.
    deps_.pause = [&] { ++paused; };
    EXPECT_EQ(Run(), Status::Failed) << answer;
    EXPECT_TRUE(applied_.empty()) << answer;
    EXPECT_EQ(paused, 1);
    std::string out = Out();
    EXPECT_TRUE(out.ends_with(std::string("Type 'confirm' to continue and apply changes: ") + line)) << out;
  }
}

TEST_F(PassTest, ListPrintsTheTableWithoutAuditOrWorkers) {
  // The List command runs selection and prints the table only; no audit file is opened and no task
  // runs.
  app_.Command = Command::List;
  EXPECT_EQ(Run(), Status::Ok);
  EXPECT_EQ(listed_, 3u);
  EXPECT_EQ(audits_, 0);
  EXPECT_TRUE(tested_.empty());
  EXPECT_EQ(Out(), "Done.\r\n");
}

TEST_F(PassTest, SetUpAndSelectionErrorsEndTheCommand) {
  // A setup error is logged as it stands, and nothing else follows it.
  deps_.setup = [](App&) { return base::New("gettargetfile: missing targets.hcl"); };
  EXPECT_EQ(Run(), Status::Failed);
  EXPECT_EQ(Out(), "ERROR gettargetfile: missing targets.hcl\r\n");
  cap_.Clear();
  deps_.setup = [](App&) { return base::Error(); };
  deps_.filter = [](App&) -> base::Result<Selection> { return base::Fail(base::New("poll: unreachable")); };
  EXPECT_EQ(Run(), Status::Failed);
  EXPECT_EQ(Out(), "ERROR poll: unreachable\r\n");
  // Neither failure gets as far as opening the audit file.
  EXPECT_EQ(audits_, 0);
}

TEST_F(PassTest, AuditFileThatCannotOpenFailsThePass) {
  // An audit file that fails to open ends the pass before any target runs.
  deps_.openAudit = []() -> base::Result<std::unique_ptr<audit::LogFile>> {
    return base::Fail(base::New("os.openfile: denied"));
  };
  EXPECT_EQ(Run(), Status::Failed);
  EXPECT_TRUE(tested_.empty());
  // The labels of the steps are left out: --debug shows them.
  EXPECT_TRUE(Out().ends_with("ERROR os.openfile: denied\r\n")) << Out();
}

TEST_F(PassTest, FailedFlushStillNamesEveryFailedTarget) {
  // A task turns on write failures, so the domain map flush at the end of the pass fails. Both
  // failed targets are still logged in order, then the flush error, and "errors occurred" is not
  // added.
  app_.Threads = 3;
  outcomes_["a"].Err = base::New("[a] one");
  outcomes_["c"].Err = base::New("[c] two");
  hook_ = [this](const Task&) { fs_.fail = true; };
  // Three workers: all start before any fails, so both failures are there.
  std::atomic<int> started{0};
  auto inner = deps_.process;
  deps_.process = [&](const Task& t) {
    ++started;
    while (started < 3) std::this_thread::yield();
    return inner(t);
  };
  EXPECT_EQ(Run(), Status::Failed);
  std::string out = Out();
  size_t a = out.find("ERROR [a] [a] one\r\n"), c = out.find("ERROR [c] [c] two\r\n");
  size_t flush = out.find("ERROR state/domain_map.ndjson: disk full\r\n");
  ASSERT_NE(a, std::string::npos) << out;
  ASSERT_NE(c, std::string::npos) << out;
  ASSERT_NE(flush, std::string::npos) << out;
  EXPECT_LT(a, c);
  EXPECT_LT(c, flush);
  EXPECT_EQ(out.find("errors occurred"), std::string::npos);
}

// The hook raises SIGINT during the first target, so only a is applied and the run ends with the
// Interrupted status.
TEST_F(PassTest, InterruptStartsNoFurtherTargetAndEndsWithItsStatus) {
  app_.Apply = true;
  app_.ConfirmFlag = true;
  hook_ = [](const Task&) { Interrupt(SIGINT); };
  EXPECT_EQ(Run(), Status::Interrupted);
  EXPECT_EQ(Interrupted(), SIGINT);
  EXPECT_EQ(applied_, std::vector<std::string>{"a"});
  EXPECT_TRUE(Out().ends_with("ERROR interrupted\r\n")) << Out();
}

// The answer "confirm" in any case is accepted, with an LF or a single CR before LF. Every other
// answer is refused, an unterminated line gives EOF, and the prompt is always written.
TEST(Confirm, AnswersAndLineEnds) {
  const std::pair<const char*, const char*> cases[] = {
      {"confirm\n", ""},
      {"CONFIRM\r\n", ""},
      {"Confirm\r\nmore\n", ""},
      {" confirm\n", "apply changes was not confirmed"},
      {"confirm \n", "apply changes was not confirmed"},
      {"confirm\r\r\n", "apply changes was not confirmed"},
      {"no\n", "apply changes was not confirmed"},
      {"confirm", "EOF"},
      {"", "EOF"},
  };
  for (const auto& [in, want] : cases) {
    log::Capture cap;
    std::istringstream s(in);
    EXPECT_EQ(confirm(s).Message(), want) << in;
    EXPECT_EQ(cap.Text(), "Type 'confirm' to continue and apply changes: ");
  }
}

// A run with apply set always gets one worker. Otherwise Threads is used when set, and Parallel
// without Threads uses one worker per target; for example, Threads 4 with 2 targets gives 2. The
// count is capped by the target count, kMaxWorkers and the core count, never drops below one, and
// a core count of 0 counts as one.
TEST(WorkerCount, FromApplyThreadsParallelAndCores) {
  struct Case {
    bool apply;
    std::int64_t threads;
    bool parallel;
    size_t targets;
    unsigned cores;
    int want;
  };
  const Case cases[] = {
      {false, 0, false, 12, 128, 1},   {false, 0, true, 12, 128, 12}, {false, 3, true, 12, 128, 3},
      {false, 4, false, 2, 128, 2},    {true, 4, true, 12, 128, 1},   {false, 0, true, 0, 128, 1},
      {false, 1, true, 12, 128, 1},    {false, 20000, false, 1, 128, 1}, {false, 20000, false, 0, 128, 1},
      {false, 20000, true, 5000, 128, kMaxWorkers}, {false, 0, true, 5000, 128, kMaxWorkers},
      // No more workers than the machine has cores, whatever was asked.
      {false, 0, true, 50, 6, 6},      {false, 0, true, 50, 2, 2},    {false, 16, false, 50, 4, 4},
      {false, 3, true, 50, 4, 3},      {false, 0, true, 3, 8, 3},     {false, 0, true, 50, 1, 1},
      // A core count the machine does not tell counts as one.
      {false, 0, true, 50, 0, 1},
  };
  for (const auto& c : cases) {
    App a;
    a.Threads = c.threads;
    a.Parallel = c.parallel;
    EXPECT_EQ(workerCount(a, c.apply, c.targets, c.cores), c.want)
        << c.threads << " " << c.parallel << " " << c.targets << " " << c.cores;
  }
}

// With one worker, an error in the first task stops the pool, and the other tasks keep their
// default result: not dirty, not skipped, no error, zero rules.
TEST(Pool, SkippedTasksStayEmpty) {
  std::vector<Task> tasks;
  App a;
  for (const char* n : {"a", "b", "c"}) tasks.push_back(NewTask(T(n), false, a, nullptr, nullptr));
  Pool p(std::move(tasks), 1);
  std::vector<std::string> ran;
  p.Run([&](const Task& t) {
    ran.push_back(t.target.Name);
    TaskResult r;
    r.Rules = 7;
    r.Dirty = true;
    r.Err = base::New("x");
    return r;
  });
  EXPECT_EQ(ran, std::vector<std::string>{"a"});
  EXPECT_EQ(p.Tasks[0].Result.Rules, 7);
  for (size_t i : {1, 2}) {
    const TaskResult& r = p.Tasks[i].Result;
    EXPECT_FALSE(r.Dirty || r.Skipped || r.Err || r.Rules != 0);
  }
}

// An FQDN that is empty or equal to the name is left out. An instance is left out when it is empty
// or exactly equal to the FQDN or the name, so SQL01 after sql01 still shows.
TEST(Fmtname, NameFqdnAndInstance) {
  const std::array<const char*, 4> cases[] = {
      {"sql01", "", "", "sql01"},
      {"sql01", "sql01", "SQL01", "sql01 => SQL01"},
      {"sql01", "sql01.corp", "", "sql01 => sql01.corp"},
      {"sql01", "sql01.corp", "sql01.corp", "sql01 => sql01.corp"},
      {"sql01", "sql01.corp", "SQL01\\A", "sql01 => sql01.corp => SQL01\\A"},
      {"sql01", "", "sql01", "sql01"},
  };
  for (const auto& c : cases) EXPECT_EQ(fmtname(c[0], c[1], c[2]), c[3]);
}

}  // namespace
}  // namespace tessaro::app
