#include "app/audit_trail.h"

#include <utility>

#include "log/log.h"
#include "pkg/dates/time.h"

namespace tessaro::app {

void AuditTrail::StartResource() {
  messageWritten_ = false;
  failureWritten_ = false;
}

// Stamps the record with the time and the target's handle, and writes it.
base::Error AuditTrail::write(audit::Event event, std::string_view label) {
  event.Time = dates::Now();
  event.Domain = srv_.Domain;
  event.Instance = srv_.InstanceName;
  event.User = srv_.OriginalLogin;
  base::Error err = base::Wrap(label, log_.WriteEvent(std::move(event)).err);
  if (err && !err_) err_ = err;
  return err;
}

base::Error AuditTrail::Message(std::string_view message) {
  if (messageWritten_ || message.empty()) return {};
  messageWritten_ = true;
  audit::Event e;
  e.Message = message;
  return write(std::move(e), "logfile.writeevent.msg");
}

base::Error AuditTrail::Statement(const ormo::tsql::Script& script) {
  audit::Event e;
  e.Database = script.Database;
  e.Command = script.Statement;
  if (script.Error) {
    e.Level = "err";
    e.Error = script.Error.Message();
    failureWritten_ = true;
  }
  base::Error err = write(std::move(e), "logfile.writeevent.script");
  if (err) log::Errorf("[%s] %s", srv_.InstanceName, script.Statement);
  return err;
}

void AuditTrail::FinishResource(const vorn::ProcessResult& pr) {
  if (!pr.LogMessage.empty() && Message(pr.LogMessage)) return;
  if (!pr.Error || failureWritten_ || err_) return;
  audit::Event e;
  e.Level = "err";
  e.Error = pr.Error.Message();
  (void)write(std::move(e), "logfile.writeevent.script");
}

}  // namespace tessaro::app
