// The test and apply passes over the selected targets.
#include <algorithm>
#include <chrono>
#include <iostream>
#include <thread>

#include "app/interrupt.h"
#include "app/pass.h"
#include "base/format.h"
#include "log/log.h"
#include "pkg/audit/logfile.h"
#include "pkg/dmap/dmap.h"
#include "pkg/friendly/duration.h"
#include "platform/cores.h"
#include "vorn/config/composite.h"

namespace tessaro::app {
namespace {

// Singular only for exactly one, so 0 gives "0 rules" and 3 gives "3 rules".
std::string rulesText(std::int64_t n) { return n == 1 ? std::string("1 rule") : base::Sprintf("%d rules", n); }

// The summary of a test pass with --metrics: the three slowest targets.
void printSlowest(const std::vector<Task>& tasks) {
  std::vector<const Task*> order;
  for (const auto& t : tasks) order.push_back(&t);
  // Longest duration first; a stable sort keeps targets of equal duration in pass order.
  std::stable_sort(order.begin(), order.end(),
                   [](const Task* a, const Task* b) { return a->Result.Duration > b->Result.Duration; });
  std::string text;
  // Names up to three targets, so a pass of two names two.
  for (size_t i = 0; i < order.size() && i < 3; ++i) {
    if (i > 0) text += ", ";
    text += base::Sprintf("%s: (%s: %s)", order[i]->target.Name, rulesText(order[i]->Result.Rules),
                          friendly::Duration(order[i]->Result.Duration.count()));
  }
  log::Cyan("Slowest: " + text);
}

}  // namespace

// Returns the dirty set it was given, plus every target whose result was Dirty. An early failure
// returns the set unchanged with the error. The list command returns an empty set and no error.
base::WithError<DirtySet> runPass(App& app, const PassDeps& deps, bool apply, DirtySet dirty, bool onlyDirty) {
  auto start = std::chrono::steady_clock::now();
  vorn::ResetOnceWarnings();
  if (apply) log::Cyan("Apply: true");

  auto selected = deps.filter(app);
  if (!selected) return {std::move(dirty), selected.error()};
  log::Debugf("Target File: %s", selected->file);
  std::vector<vorn::Target>& targets = selected->targets;

  // The list command stops here, so it opens no audit file and starts no workers.
  if (app.Command == Command::List) {
    deps.listTargets(app, targets);
    return {};
  }

  // With ApplyAll, every selected target is kept. For example, 5 targets with dirty {a, b} leave
  // 2, and the warning shows before 5 and after 2.
  bool filtered = onlyDirty && !app.ApplyAll;
  if (filtered) {
    size_t before = targets.size();
    std::erase_if(targets, [&](const vorn::Target& t) { return !dirty.contains(t.Name); });
    if (targets.empty()) return {std::move(dirty), base::New("no dirty targets")};
    if (targets.size() != before) {
      log::Warnf("targets filtered for servers with changes: before: %d; after: %d", before, targets.size());
    }
  }
  // The singular form is also used for 0 targets.
  std::string processing =
      base::Sprintf(targets.size() < 2 ? "Processing %d target from '%s'" : "Processing %d targets from '%s'",
                    targets.size(), selected->file);
  if (filtered) processing += " (filtered for tested changes)";
  log::Info(processing);

  auto logfile = deps.openAudit();
  if (!logfile) return {std::move(dirty), base::Wrap("audit.new", logfile.error())};
  // Closed on every return from here on, when the file goes.
  std::unique_ptr<audit::LogFile> audit = std::move(*logfile);

  int workers = workerCount(app, apply, targets.size(), deps.cores ? deps.cores() : platform::Cores());
  if (workers != 1) log::Tracef("Threads: %d", workers);

  std::vector<Task> tasks;
  tasks.reserve(targets.size());
  // The targets are moved into the tasks. Each task borrows the audit file and the domain map, and
  // the audit file lives until this function returns, which is after every worker has joined.
  for (auto& t : targets) tasks.push_back(NewTask(std::move(t), apply, app, audit.get(), app.DomainMap.get()));
  Pool pool(std::move(tasks), workers);
  log::Trace("worker pool starting");
  pool.Run(deps.process);
  log::Trace("worker pool ending");

  // A failed flush must not hide the failed targets: they are reported
  // first, and the flush error is the pass's error.
  base::Error flushErr;
  // Flushed only after Run has returned, when no worker can still write to the map.
  if (app.DomainMap) flushErr = base::Wrap("domainmap.close", app.DomainMap->Flush());

  bool failed = false, pushed = false;
  std::int64_t skipped = 0, rules = 0;
  std::string notStarted;
  // Gathers every task's outcome: each error is logged with its target name, and Skipped, Rules
  // and Pushed are totalled over all tasks.
  for (const auto& t : pool.Tasks) {
    if (t.Result.Dirty) dirty.insert(t.target.Name);
    if (t.Result.Err) {
      log::Errorf("[%s] %s", t.target.Name, log::Said(t.Result.Err));
      failed = true;
    }
    if (t.Result.Skipped) ++skipped;
    pushed = pushed || t.Result.Pushed;
    if (t.Result.NotStarted) notStarted += (notStarted.empty() ? "" : ", ") + t.target.Name;
    rules += t.Result.Rules;
  }
  // The pool stops starting targets after a failure: say which it left.
  if (!notStarted.empty()) log::Warnf("targets not processed: %s", notStarted);
  // The order sets which error wins: flush first, then target failures, then an unmatched push
  // file. All errors were already logged above.
  if (flushErr) return {std::move(dirty), flushErr};
  if (failed) return {std::move(dirty), base::New("errors occurred")};
  // A push that no script took would pass for one that ran.
  if (!app.PushFile.empty() && !pushed) return {std::move(dirty), base::Errorf("push file didn't match: %s", app.PushFile)};

  // The summary and the slowest targets are shown only for a test pass. Tested counts every task
  // that was not Skipped.
  if (!apply) {
    if (app.Metrics) printSlowest(pool.Tasks);
    auto elapsed = std::chrono::steady_clock::now() - start;
    std::string summary = base::Sprintf("Targets: Tested: %s  Skipped: %s  Total Rules: %s",
                                        base::Comma(static_cast<std::int64_t>(pool.Tasks.size()) - skipped),
                                        base::Comma(skipped), base::Comma(rules));
    // The elapsed time is added only when the pass took over one second.
    if (elapsed > std::chrono::seconds(1)) {
      summary += base::Sprintf("  (%s)", friendly::Duration(std::chrono::nanoseconds(elapsed).count()));
    }
    log::Info(summary);
  }
  return {std::move(dirty), {}};
}

// Runs setup, then a test pass unless it is apply with --confirm, then the prompt, then the apply
// pass. Any interrupt seen after a step turns the result into Status::Interrupted, ahead of that
// step's own error.
Status testApply(App& app, const PassDeps& deps) {
  // An interrupt ends the command once the pass has stopped and recorded
  // what ran.
  auto interrupted = [] {
    log::Error("interrupted");
    return Status::Interrupted;
  };
  if (auto err = deps.setup(app)) {
    if (Interrupted()) return interrupted();
    log::Error(log::Said(err));
    return Status::Failed;
  }
  if (Interrupted()) return interrupted();
  DirtySet dirty;
  // Apply with --confirm skips the test pass. The dirty set stays empty, and the apply pass below
  // gets onlyDirty false, so every selected target is applied.
  if (!(app.Apply && app.ConfirmFlag)) {
    auto r = runPass(app, deps, false, std::move(dirty), false);
    if (Interrupted()) return interrupted();
    if (r.err) {
      log::Error(log::Said(r.err));
      return Status::Failed;
    }
    dirty = std::move(r.value);
  }
  if (!app.Apply) {
    log::Info("Done.");
    return Status::Ok;
  }
  // Nothing differed in the test pass, so the prompt is never shown.
  if (dirty.empty() && !app.ConfirmFlag) {
    log::Info("Done. No changes needed");
    return Status::Ok;
  }
  if (!app.ConfirmFlag) {
    // The count is left out with ApplyAll, since every target is applied, not only the dirty ones.
    if (!app.ApplyAll) log::Infof("Apply changes: %d %s", dirty.size(), dirty.size() == 1 ? "server" : "servers");
    // While this guard lives, a signal ends the process at once with nothing applied.
    PromptGuard atPrompt;
    if (auto err = confirm(*deps.input)) {
      if (deps.pause) deps.pause();
      // Closed or unreadable input: no answer came, and none needs to.
      if (!base::Is(err, ErrNotConfirmed))
        err = base::Wrap("no answer came to the prompt (use --confirm to apply without it)", err);
      log::Error(log::Said(err));
      return Status::Failed;
    }
  }
  // Without --confirm, the apply pass is limited to the targets the test pass found dirty.
  auto r = runPass(app, deps, true, std::move(dirty), !app.ConfirmFlag);
  if (Interrupted()) return interrupted();
  if (r.err) {
    log::Error(log::Said(r.err));
    return Status::Failed;
  }
  log::Info("Done.");
  return Status::Ok;
}

// The real command uses the parts that reach servers and the console.
Status App::TestApply() { return testApply(*this, RealPassDeps()); }

}  // namespace tessaro::app
