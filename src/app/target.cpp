// Processing one target of a pass.
#include "app/target.h"

#include <optional>

#include "app/audit_trail.h"
#include "app/interrupt.h"
#include "app/target_config.h"
#include "base/format.h"
#include "log/log.h"
#include "pkg/audit/logfile.h"
#include "pkg/dates/time.h"
#include "pkg/dmap/dmap.h"
#include "vorn/run/statement_log.h"
#include "vorn/config/parse_context.h"

namespace tessaro::app {
namespace {

// A result for a target that was not worked on.
TaskResult skip(base::Error err = {}) {
  TaskResult r;
  r.Skipped = true;
  r.Err = std::move(err);
  return r;
}

}  // namespace

// Runs process for indexes 0 to count-1 in order, folding each outcome into result: Rules counts
// the resources run, and Dirty and Pushed stay set once any resource sets them. The first
// interruption, audit-trail error or resource error sets result.Err and stops the loop, so later
// resources are not run.
void processResources(const Task& task, const ormo::Server& srv, size_t count,
                      const std::function<vorn::ProcessResult(size_t)>& process, TaskResult& result) {
  std::optional<AuditTrail> trail;
  if (task.apply && task.logfile != nullptr) {
    // A full disk or an unwritable file stops the target before its first
    // statement, not after it.
    if (base::Error err = task.logfile->CheckWritable()) {
      result.Err = base::Wrap("logfile.checkwritable", err);
      return;
    }
    // A trail is kept only when the task applies and has a log file; otherwise trail stays empty
    // and the scope is given null.
    trail.emplace(*task.logfile, srv);
  }
  // The scope lasts to the end of the function, so it covers every process call.
  vorn::StatementLogScope scope(trail ? &*trail : nullptr);
  for (size_t i = 0; i < count; ++i) {
    if (Interrupted()) {
      // The pass names the target when it reports the error.
      result.Err = base::New("interrupted");
      return;
    }
    if (task.app->Dots) log::Dot();
    if (trail) trail->StartResource();
    vorn::ProcessResult pr = process(i);
    for (const auto& m : pr.Messages) log::Infof("XXX [%s] %s", srv.InstanceName, m);
    // The count is raised before the error checks, so a resource that failed is still counted.
    ++result.Rules;
    result.Dirty = result.Dirty || pr.Dirty;
    result.Pushed = result.Pushed || pr.Pushed;
    if (trail) {
      trail->FinishResource(pr);
      // The trail's error is checked before the resource's own error, so a failed audit write
      // takes precedence over pr.Error.
      if (trail->Err()) {
        result.Err = trail->Err();
        return;
      }
    }
    if (pr.Error) {
      result.Err = pr.Error;
      return;
    }
  }
}

// Connects to the target and skips it when the login lacks sysadmin, or db_owner on Azure SQL DB.
// When the task has a domain map, it records the server there, then reads the target's
// configuration and builds, plans and runs its resources. Failures before planning come back as
// skipped results carrying the error; a refused plan or a failed resource comes back not skipped.
TaskResult processTarget(const Task& task) {
  vorn::Target target = task.target;
  const App& app = *task.app;
  std::string shortName = fmtname(target.Name, target.FQDN);
  log::Debugf("Target: %s", shortName);

  auto cxn = ormo::NewServerCxn(target.Connection());
  const ormo::Server& srv = cxn.value;
  // The closer is declared before the error check, so the connection is closed on every return
  // path, a failed connect included.
  struct Closer {
    const ormo::Server& s;
    ~Closer() { (void)s.Close(); }
  } closer{srv};
  if (cxn.err) return skip(base::Wrap("ormo.newservercxn", cxn.err));

  // The instance, database and domain names come from the server: the
  // logger shows them escaped.
  std::string longName = fmtname(target.Name, target.FQDN, srv.InstanceName);
  log::Debugf("[%s] connected: %s", shortName, longName);
  log::Debugf("[%s] edition: %s;  database: %s; sysadmin: %v;  dbo: %v;  domain: %s", shortName,
              srv.EngineEdition.String(), srv.Database, srv.SysAdmin, srv.DBOwner, srv.Domain);

  if (!srv.AzureDB() && !srv.SysAdmin) {
    log::Verbose(base::Sprintf("[%s] not sysadmin; skipping", longName));
    return skip();
  }
  if (srv.AzureDB() && !srv.DBOwner) {
    log::Verbose(base::Sprintf("[%s] Azure SQLDB and not db_owner; skipping", longName));
    return skip();
  }

  if (task.domainMap != nullptr) {
    dmap::Server entry;
    entry.Computer = srv.ComputerName;
    entry.Instance = srv.InstanceOnly;
    entry.Domain = srv.Domain;
    entry.AzureDB = srv.AzureDB();
    task.domainMap->Set(target.Name, entry);
  }

  vorn::ParseContext px = vorn::NewParseContext();
  px.VaultProvider = app.Vault.Provider;
  px.SIDs = app.SIDs.get();
  px.ServerName = srv.InstanceName;
  px.Collation = srv.Collation;

  TargetConfig config;
  if (auto err = readTargetConfig(app, target, shortName, px, config)) return skip(err);

  auto version = srv.ProductVersionString();
  if (!version) return skip(base::Wrap("productversionstring", version.error()));
  px.ProductVersion = *version;
  if (auto err = px.PopulateDatabases(srv)) return skip(base::Wrap("px.populatedatabases", err));

  auto resources = buildResources(app, target, shortName, longName, srv, config, px);
  if (!resources) return skip(resources.error());

  TaskResult result;
  // A target whose plan has faults is sent nothing.
  if (base::Error refused = resources->plan(app, px, srv).Refusal(target.Name)) {
    result.Err = std::move(refused);
    return result;
  }
  processResources(task, srv, resources->size(),
                   [&](size_t i) { return resources->process(i, px, srv, task.apply); }, result);
  return result;
}

}  // namespace tessaro::app
