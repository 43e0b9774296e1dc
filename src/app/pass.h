#pragma once
// The test and apply passes: one task per target, run by a small pool of
// workers that stops starting targets after the first failure.

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "vorn/config/target.h"
#include "base/error.h"

namespace tessaro::audit {
class LogFile;
}

namespace tessaro::app {

/// What processing one target gave.
struct TaskResult {
  bool Dirty = false;                     // some resource differed
  std::int64_t Rules = 0;                 // resources processed, the failing one included
  bool Skipped = false;                   // the target was not worked on
  bool NotStarted = false;                // the pool stopped before it: a failure or an interrupt came first
  bool Pushed = false;                    // some sql_script of the target is the --push file
  std::chrono::nanoseconds Duration{0};   // how long the target took
  base::Error Err;
};

/// One target's unit of work in a pass.
struct Task {
  vorn::Target target;
  bool apply = false;
  const App* app = nullptr;
  audit::LogFile* logfile = nullptr;  // the pass's audit file
  TaskResult Result;
  dmap::DomainMap* domainMap = nullptr;
};

/// Processes one target: app::processTarget, or a stand-in in tests.
using ProcessFn = std::function<TaskResult(const Task&)>;

/// A task for the target with the pass's shared parts.
Task NewTask(vorn::Target target, bool apply, const App& app, audit::LogFile* logfile, dmap::DomainMap* domainMap);

/// Runs tasks on a number of worker threads, handing them out in list
/// order as workers come free. Once a task ends with an error, the tasks
/// not yet started are counted done without running; those running finish.
class Pool {
 public:
  Pool(std::vector<Task> tasks, int concurrency) : Tasks(std::move(tasks)), concurrency_(concurrency) {}

  /// Runs every task through process and returns when all are done.
  void Run(const ProcessFn& process);

  std::vector<Task> Tasks;

 private:
  void work(const ProcessFn& process);
  // Gives the next task to start, or null when every one was handed out.
  Task* next();

  std::mutex handout_;
  size_t next_ = 0;
  std::shared_mutex mu_;
  int concurrency_;
  bool skipping_ = false;
};

/// The display name of a target: the name, then " => fqdn" when the FQDN
/// is set and differs, then " => instance" when the instance is set and
/// differs from both. Exact comparisons.
std::string fmtname(std::string_view name, std::string_view fqdn, std::string_view instance = {});

/// The refusal of confirm: "apply changes was not confirmed".
extern const base::Error ErrNotConfirmed;

/// Asks the user to type confirm on in; none when they did, else
/// ErrNotConfirmed or the read's error (end of input before a line feed).
base::Error confirm(std::istream& in);

/// The most workers a pass starts, whatever was asked for.
inline constexpr int kMaxWorkers = 64;

/// How many workers a pass uses: 1 when applying; else Threads when 1 or
/// more, the target count with Parallel, or 1; never more than the targets,
/// the machine's cores (0 when it does not tell) or kMaxWorkers, never less
/// than 1.
int workerCount(const App& app, bool apply, size_t targets, unsigned cores);

/// The targets file and the targets a pass works on.
struct Selection {
  std::string file;
  std::vector<vorn::Target> targets;
};

/// What a pass is made of, so that tests can replace the parts that reach
/// servers and the console.
struct PassDeps {
  std::function<base::Error(App&)> setup;
  std::function<base::Result<Selection>(App&)> filter;
  ProcessFn process;
  std::function<base::Result<std::unique_ptr<audit::LogFile>>()> openAudit;
  std::function<void(const App&, const std::vector<vorn::Target>&)> listTargets;
  std::istream* input = nullptr;
  std::function<void()> pause;  // before a refused confirmation is reported
  std::function<unsigned()> cores;  // the cores the workers may use
};

/// Prints the targets table of the list command, columns at most width
/// wide.
void listTargets(const std::vector<vorn::Target>& targets, std::int64_t width);

/// The parts of a real run.
PassDeps RealPassDeps();

/// One pass over the selected targets; see App::Process.
base::WithError<DirtySet> runPass(App& app, const PassDeps& deps, bool apply, DirtySet dirty, bool onlyDirty);

/// test, apply and list; see App::TestApply.
Status testApply(App& app, const PassDeps& deps);

}  // namespace tessaro::app
