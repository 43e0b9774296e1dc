// The worker pool of a pass and its small helpers.
#include <istream>
#include <mutex>
#include <thread>

#include "app/interrupt.h"
#include "app/pass.h"
#include "base/utf8.h"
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

void Pool::Run(const ProcessFn& process) {
  int n = concurrency_ < 1 ? 1 : concurrency_;
  std::vector<std::thread> workers;
  workers.reserve(n);
  for (int i = 0; i < n; ++i) workers.emplace_back([this, &process] { work(process); });
  for (auto& w : workers) w.join();
}

std::string fmtname(std::string_view name, std::string_view fqdn, std::string_view instance) {
  std::string s(name);
  if (!fqdn.empty() && fqdn != name) s += " => " + std::string(fqdn);
  if (!instance.empty() && instance != name && instance != fqdn) s += " => " + std::string(instance);
  return s;
}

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
  return base::New("apply changes was not confirmed");
}

int workerCount(const App& app, bool apply, size_t targets) {
  if (apply) return 1;
  if (app.Threads >= 1) return static_cast<int>(app.Threads);
  if (app.Parallel) return targets == 0 ? 1 : static_cast<int>(targets);
  return 1;
}

}  // namespace tessaro::app
