// The parts of a real pass: set-up, selection, target processing, the
// audit file of the working directory and the console.
#include <chrono>
#include <iostream>
#include <thread>

#include "app/interrupt.h"
#include "app/pass.h"
#include "app/select.h"
#include "app/target.h"
#include "pkg/audit/logfile.h"
#include "pkg/dmap/dmap.h"
#include "platform/cores.h"

namespace tessaro::app {

PassDeps RealPassDeps() {
  PassDeps d;
  d.setup = [](App& a) {
    // Before set-up: the signals must be blocked before any thread starts.
    WatchInterrupts();
    return a.Setup();
  };
  d.filter = [](App& a) -> base::Result<Selection> {
    if (!a.DomainMap) return base::Fail(base::New("the domain map is not open"));
    return Filter(a, *a.DomainMap);
  };
  d.process = processTarget;
  d.openAudit = [] { return audit::New(); };
  d.listTargets = [](const App& a, const std::vector<vorn::Target>& targets) { listTargets(targets, a.ColumnWidth); };
  d.input = &std::cin;
  d.cores = platform::Cores;
  d.pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); };
  return d;
}

}  // namespace tessaro::app
