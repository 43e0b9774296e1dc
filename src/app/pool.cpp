// The worker pool of a pass and its small helpers.
#include <pthread.h>

#include <algorithm>
#include <istream>
#include <mutex>
#include <vector>

#include "app/interrupt.h"
#include "app/pass.h"
#include "base/utf8.h"
#include "hcl/parser.h"
#include "log/log.h"

namespace tessaro::app {

Task NewTask(vorn::Target target, bool apply, const App& app, audit::LogFile* logfile, dmap::DomainMap* domainMap) {
  Task t;
  t.target = std::move(target);
  t.apply = apply;
  t.app = &app;
  t.logfile = logfile;
  t.domainMap = domainMap;
  return t;
}

Task* Pool::next() {
  std::lock_guard<std::mutex> lock(handout_);
  if (next_ >= Tasks.size()) return nullptr;
  return &Tasks[next_++];
}

void Pool::work(const ProcessFn& process) {
  while (Task* t = next()) {
    bool skipping;
    {
      std::shared_lock<std::shared_mutex> lock(mu_);
      skipping = skipping_;
    }
    // An interrupt starts no further target either.
    if (skipping || Interrupted()) {
      log::Tracef("pool.work: p.skipping == true: %s", fmtname(t->target.Name, t->target.FQDN));
      t->Result.NotStarted = true;
      continue;
    }
    auto start = std::chrono::steady_clock::now();
    t->Result = process(*t);
    t->Result.Duration = std::chrono::steady_clock::now() - start;
    if (t->Result.Err) {
      std::unique_lock<std::shared_mutex> lock(mu_);
      skipping_ = true;
    }
  }
}

namespace {

struct WorkerStart {
  Pool* pool;
  const ProcessFn* process;
  void (*body)(Pool*, const ProcessFn*);
};

void* startWorker(void* arg) {
  auto* w = static_cast<WorkerStart*>(arg);
  w->body(w->pool, w->process);
  return nullptr;
}

}  // namespace

void Pool::Run(const ProcessFn& process) {
  int n = concurrency_ < 1 ? 1 : concurrency_;
  // Workers parse configuration files: they get the stack the HCL parser
  // needs (larger than a thread's default in sanitizer builds).
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  size_t stack = 0;
  pthread_attr_getstacksize(&attr, &stack);
  if (stack < hcl::kStackNeeded) pthread_attr_setstacksize(&attr, hcl::kStackNeeded);
  WorkerStart start{this, &process, [](Pool* p, const ProcessFn* f) { p->work(*f); }};
  std::vector<pthread_t> workers;
  for (int i = 0; i < n; ++i) {
    pthread_t t;
    if (pthread_create(&t, &attr, startWorker, &start) == 0) workers.push_back(t);
  }
  pthread_attr_destroy(&attr);
  // Should no thread start at all, the tasks still run, on this one.
  if (workers.empty()) work(process);
  for (pthread_t t : workers) pthread_join(t, nullptr);
}

std::string fmtname(std::string_view name, std::string_view fqdn, std::string_view instance) {
  std::string s(name);
  if (!fqdn.empty() && fqdn != name) s += " => " + std::string(fqdn);
  if (!instance.empty() && instance != name && instance != fqdn) s += " => " + std::string(instance);
  return s;
}

const base::Error ErrNotConfirmed = base::New("apply changes was not confirmed");

base::Error confirm(std::istream& in) {
  log::Prompt("Type 'confirm' to continue and apply changes: ");
  std::string line;
  char c;
  bool ended = false;
  while (in.get(c)) {
    line.push_back(c);
    if (c == '\n') {
      ended = true;
      break;
    }
  }
  if (!ended) return base::New(in.bad() ? "read error" : "EOF");
  std::string text;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\r' && i + 1 < line.size() && line[i + 1] == '\n') {
      ++i;
      continue;
    }
    if (line[i] == '\n') continue;
    text.push_back(line[i]);
  }
  if (base::EqualFold(text, "confirm")) return {};
  return ErrNotConfirmed;
}

int workerCount(const App& app, bool apply, size_t targets, unsigned cores) {
  if (apply) return 1;
  // A worker takes one target at a time: more workers than targets would
  // only wait, and more than the cores would only take turns on them.
  auto count = static_cast<std::int64_t>(std::min<size_t>({targets, kMaxWorkers, std::max(1u, cores)}));
  std::int64_t asked = app.Threads >= 1 ? app.Threads : app.Parallel ? count : 1;
  return static_cast<int>(std::max<std::int64_t>(1, std::min(asked, count)));
}

}  // namespace tessaro::app
