// Processing one target of a pass.
#include "app/target.h"

#include "app/interrupt.h"
#include "app/target_config.h"
#include "base/format.h"
#include "base/visible.h"
#include "log/log.h"
#include "pkg/audit/logfile.h"
#include "pkg/dates/time.h"
#include "pkg/dmap/dmap.h"
#include "vorn/parse_context.h"

namespace tessaro::app {
namespace {

// A result for a target that was not worked on.
TaskResult skip(base::Error err = {}) {
  TaskResult r;
  r.Skipped = true;
  r.Err = std::move(err);
  return r;
}

// The audit records of one resource: its message, then every statement it
// ran. A statement that failed carries level "err" and its error; when the
// result failed without naming the statement, one "err" record holds the
// failure, so that the audit shows where the resource stopped.
base::Error auditResult(audit::LogFile& log, const ormo::Server& srv, const vorn::ProcessResult& pr) {
  auto event = [&srv] {
    audit::Event e;
    e.Time = dates::Now();
    e.Domain = srv.Domain;
    e.Instance = srv.InstanceName;
    e.User = srv.OriginalLogin;
    return e;
  };
  if (!pr.LogMessage.empty()) {
    audit::Event e = event();
    e.Message = pr.LogMessage;
    if (auto w = log.WriteEvent(std::move(e)); w.err) return base::Wrap("logfile.writeevent.msg", w.err);
  }
  bool failureRecorded = false;
  for (const auto& s : pr.Scripts) {
    audit::Event e = event();
    e.Database = s.Database;
    e.Command = s.Statement;
    if (s.Error) {
      e.Level = "err";
      e.Error = s.Error.Message();
      failureRecorded = true;
    }
    if (auto w = log.WriteEvent(std::move(e)); w.err) return base::Wrap("logfile.writeevent.script", w.err);
  }
  if (pr.Error && !failureRecorded) {
    audit::Event e = event();
    e.Level = "err";
    e.Error = pr.Error.Message();
    if (auto w = log.WriteEvent(std::move(e)); w.err) return base::Wrap("logfile.writeevent.script", w.err);
  }
  return {};
}

}  // namespace

void processResources(const Task& task, const ormo::Server& srv, size_t count,
                      const std::function<vorn::ProcessResult(size_t)>& process, TaskResult& result) {
  for (size_t i = 0; i < count; ++i) {
    if (Interrupted()) {
      result.Err = base::Errorf("[%s] interrupted", task.target.Name);
      return;
    }
    if (task.app->Dots) log::Dot();
    vorn::ProcessResult pr = process(i);
    for (const auto& m : pr.Messages) log::Infof("XXX [%s] %s", base::Visible(srv.InstanceName), base::Visible(m));
    ++result.Rules;
    result.Dirty = result.Dirty || pr.Dirty;
    base::Error auditErr;
    if (task.apply && task.logfile != nullptr) auditErr = auditResult(*task.logfile, srv, pr);
    if (pr.Error) {
      result.Err = base::Errorf("[%s] %s", task.target.Name, pr.Error.Message());
      return;
    }
    if (auditErr) {
      result.Err = auditErr;
      return;
    }
  }
}

TaskResult processTarget(const Task& task) {
  vorn::Target target = task.target;
  const App& app = *task.app;
  std::string shortName = fmtname(target.Name, target.FQDN);
  log::Debugf("Target: %s", shortName);

  auto cxn = ormo::NewServerCxn(target.Connection());
  const ormo::Server& srv = cxn.value;
  struct Closer {
    const ormo::Server& s;
    ~Closer() { (void)s.Close(); }
  } closer{srv};
  if (cxn.err) return skip(base::Wrap("ormo.newservercxn", cxn.err));

  // The instance, database and domain names come from the server.
  std::string longName = base::Visible(fmtname(target.Name, target.FQDN, srv.InstanceName));
  log::Debugf("[%s] connected: %s", shortName, longName);
  log::Debugf("[%s] edition: %s;  database: %s; sysadmin: %v;  dbo: %v;  domain: %s", shortName,
              base::Visible(srv.EngineEdition.String()), base::Visible(srv.Database), srv.SysAdmin, srv.DBOwner,
              base::Visible(srv.Domain));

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
  px.ServerName = srv.InstanceName;

  TargetConfig config;
  if (auto err = readTargetConfig(app, target, shortName, px, config)) return skip(err);

  auto version = srv.ProductVersionString();
  if (!version) return skip(base::Wrap("productversionstring", version.error()));
  px.ProductVersion = *version;
  if (auto err = px.PopulateDatabases(srv)) return skip(base::Wrap("px.populatedatabases", err));

  auto resources = buildResources(app, target, shortName, longName, srv, config, px);
  if (!resources) return skip(resources.error());

  TaskResult result;
  processResources(task, srv, resources->size(),
                   [&](size_t i) { return resources->process(i, app, px, srv, task.apply); }, result);
  return result;
}

}  // namespace tessaro::app
