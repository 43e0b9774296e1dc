// The Agent alert handler: one alert (the error number or severity that
// raises it, enabled, response delay, notification message, response job,
// the error text in e-mails) and the operators it e-mails. It runs on every
// edition; the alert reader refuses Azure SQL Database. A new alert is
// created with every attribute the resource gives, so what the server
// would default differently (enabled, the description in e-mails) is
// written too.

#include "vorn/types/agent_alert.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "base/format.h"
#include "base/utf8.h"
#include "ormo/agent/alert.h"
#include "pkg/friendly/parseduration.h"
#include "vorn/kit/agent_text.h"
#include "vorn/kit/attribute_reader.h"
#include "vorn/kit/handler_contract.h"
#include "vorn/plan/server_refusals.h"
#include "vorn/types/type_description.h"
#include "vorn/types/resource_key.h"

namespace tessaro::vorn {

// Built on the first call and shared by every later caller. message_id and severity may come from
// variables, severity is held to 0..25, and notification_message to 512 characters.
const AttributeList& agentAlertAttributeRows() {
  using enum OtherAttributes;
  static const AttributeList rows{
      "agent_alert",
      {attrName("name"), attrUnread("ensure"), attrNumber("message_id", Reading::Variables).Between(0, kMaxInt),
       attrNumber("severity", Reading::Variables)
           .Between(0, 25, "The specified '@{attr}' is invalid (valid values are: {least}..{most})."),
       attrBool("enabled"), attrText("delay_between_responses"),
       attrText("notification_message").AtMost(512, "{attr} must be {limit} characters or less"),
       attrBool("include_event_description"), attrUnread("database"), attrUnread("event_description_keyword"),
       attrName("job_name"), attrList("email_operators", Reading::Variables).Names()},
      Refused,
      {},
      {},
      {"name"}};
  return rows;
}
namespace {

// Spells a bool the way the change messages write it.
const char* tf(bool b) { return b ? "true" : "false"; }

// Compares under the server's collation, so under a case-insensitive collation a configured
// operator "Ops" matches "ops" on the server.
bool containsName(const ormo::Server& srv, const std::vector<std::string>& list, std::string_view name) {
  return std::any_of(list.begin(), list.end(),
                     [&](const std::string& s) { return base::CollationEqual(s, name, srv.Collation); });
}

}  // namespace

// Problems are gathered through r.Fault rather than returned at once, and r.Finish stores them in
// the reading; processAgentAlert stops on want.First() before touching the server.
AlertReading readAgentAlert(const ResourceBlock& rb, const ParseContext& ctx) {
  AlertReading out;
  AttributeReader r(rb, ctx);
  if (auto name = r.ObjectName()) {
    out.name = *name;
    if (name->empty()) r.Fault(base::New("agent_alert name can't be empty"));
  }
  auto message_id = r.Number("message_id");
  auto severity = r.Number("severity");
  // An unset or unreadable message_id or severity becomes 0, so a resource giving only severity=17
  // reads as messageID 0, severity 17.
  out.messageID = message_id.value_or(0);
  out.severity = severity.value_or(0);
  if (out.messageID != 0 && out.severity != 0)
    r.Fault(base::Errorf("alerts can't set message_id AND severity: %s", out.name));
  // True only when each of message_id and severity was either read or not given. A value that
  // failed to read therefore does not add a second, misleading "no event" fault, and an alert
  // being dropped needs no event at all.
  bool eventRead = (message_id || !r.Has("message_id")) && (severity || !r.Has("severity"));
  if (base::Error e = RefuseAlertWithoutEvent(out.messageID, out.severity); e && eventRead && rb.Ensure != "absent")
    r.Fault(e);
  out.enabled = r.Bool("enabled");
  if (auto delay = r.Text("delay_between_responses", Trim::Yes); delay && !delay->empty()) {
    // ParseDuration returns nanoseconds and the integer division truncates: "90s" gives 90 and
    // "1500ms" gives 1.
    auto ns = friendly::ParseDuration(*delay);
    if (ns) out.delaySeconds = *ns / 1'000'000'000;
    else r.Fault(ns.error());
    // The range check runs only when parsing succeeded, because delaySeconds is unset otherwise.
    if (base::Error e = ns ? CheckIntParameter("@delay_between_responses", *out.delaySeconds, 0) : base::Error())
      r.Fault(e);
  }
  // An unset notification message reads as "", so agentAlertParms then sets the server's message
  // to empty whenever it holds one.
  out.notificationMessage = r.Text("notification_message", Trim::Yes).value_or("");
  out.jobName = r.Text("job_name", Trim::Yes);
  out.includeEventDescription = r.Bool("include_event_description");
  out.emailOperators = r.List("email_operators");
  // Sorted so that each add statement goes out in name order, whatever order the configuration
  // lists them in.
  if (out.emailOperators) std::sort(out.emailOperators->begin(), out.emailOperators->end());
  r.ReadTheRest();
  r.Finish(out);
  return out;
}

// Starts every parameter list with @name, then adds a message and a parameter for each field that
// differs. message_id, severity and the notification message are always compared, so their
// defaults of 0 and "" are written too. When creating, enabled and the event-description flag are
// written even if they equal the empty alert's values. Quoting failures collect in q and come back
// as out.err.
AlertChanges agentAlertParms(const ormo::Server& srv, const AlertReading& want, const ormo::agent::Alert& alert,
                             bool creating) {
  AlertChanges out;
  agenttext::Quoter q;
  const std::string& name = want.name;
  auto differ = [&](std::string message, std::string parm) {
    out.messages.push_back(std::move(message));
    out.items.push_back(std::move(parm));
    out.changed = true;
  };
  out.items.push_back("@name=" + q(name));
  if (want.messageID != alert.MessageID)
    differ(base::Sprintf("Alert %s: message_id is %d; should be %d", name, alert.MessageID, want.messageID),
           base::Sprintf("@message_id=%d", want.messageID));
  if (want.severity != alert.Severity)
    differ(base::Sprintf("Alert %s: severity is %d; should be %d", name, alert.Severity, want.severity),
           base::Sprintf("@severity=%d", want.severity));
  if (want.enabled && (creating || *want.enabled != alert.Enabled))
    differ(base::Sprintf("Alert %s: enabled is %s; should be %s", name, tf(alert.Enabled), tf(*want.enabled)),
           base::Sprintf("@enabled=%d", *want.enabled ? 1 : 0));
  if (want.delaySeconds && *want.delaySeconds != alert.ResponseDelaySeconds)
    differ(base::Sprintf("Alert %s: delay between responses (seconds) is %d; should be %d", name,
                         alert.ResponseDelaySeconds, *want.delaySeconds),
           base::Sprintf("@delay_between_responses=%d", *want.delaySeconds));
  if (want.notificationMessage != alert.NotificationMessage)
    differ(base::Sprintf("Alert: %s: Notification Message is updated", name),
           "@notification_message=" + q(want.notificationMessage));
  if (want.jobName && !base::CollationEqual(*want.jobName, alert.JobName, srv.Collation))
    differ(base::Sprintf("Alert: %s: job_name is %s; should be %s", name, alert.JobName, *want.jobName),
           "@job_name=" + q(*want.jobName));
  if (want.includeEventDescription && (creating || *want.includeEventDescription != alert.IncludeEventDescription))
    differ(base::Sprintf("Alert %s: include description is %s; should be %s", name, tf(alert.IncludeEventDescription),
                         tf(*want.includeEventDescription)),
           base::Sprintf("@include_event_description_in =%d", *want.includeEventDescription ? 1 : 0));
  out.err = q.Err;
  return out;
}

// Leaves the operators alone when email_operators is not given. Otherwise it adds each desired
// operator the alert lacks and deletes each present one not desired. Unlike agentAlertParms items,
// every item here is a complete EXEC statement.
AlertChanges agentAlertNotificationCmds(const ormo::Server& srv, const AlertReading& want,
                                        const ormo::agent::Alert& alert) {
  AlertChanges out;
  if (!want.emailOperators) return out;
  const std::string& name = want.name;
  const std::vector<std::string>& desired = *want.emailOperators;
  agenttext::Quoter q;
  for (const auto& op : desired) {
    if (containsName(srv, alert.EmailOperators, op)) continue;
    out.messages.push_back(base::Sprintf("Alert: %s  Notification: %s is absent; should be PRESENT", name, op));
    out.items.push_back("EXEC msdb.dbo.sp_add_notification @alert_name=" + q(name) + ", @operator_name=" + q(op) +
                        ", @notification_method=1;");
  }
  for (const auto& op : alert.EmailOperators) {
    if (containsName(srv, desired, op)) continue;
    out.messages.push_back(base::Sprintf("Alert: %s  Notification: %s is present; should be ABSENT", name, op));
    out.items.push_back("EXEC msdb.dbo.sp_delete_notification @alert_name=" + q(name) + ", @operator_name=" + q(op) +
                        ";");
  }
  out.changed = !out.items.empty();
  out.err = q.Err;
  return out;
}

// Reads the alert, then drops it, creates it with its notifications, or updates what differs. Any
// other ensure value, or an alert that is missing and should be absent, returns with nothing to
// run.
ProcessResult processAgentAlert(const AlertReading& want, const HandlerTarget& t) {
  const ormo::Server& srv = t.srv;
  HandlerRun run(srv, t.apply, "msdb");
  if (base::Error err = want.First()) return run.Fail(err);
  const std::string* name = &want.name;
  auto [alert, err] = ormo::agent::GetAlert(srv, *name);
  if (err) return run.Fail(base::Wrap("agent.getalert", err));

  if (alert.Exists && want.ensure == "absent") {
    auto quoted = ormo::QuoteUnicode(*name);
    if (!quoted) return run.Fail(quoted.error());
    run.Found(base::Sprintf("Agent Alert: %s is present; should be ABSENT", *name), Tone::Removal);
    // The drop names msdb explicitly, so it runs from master.
    run.RunIn("master", "EXEC msdb.dbo.sp_delete_alert @name=" + *quoted + ";", "drop-s.execute");
    return run.Done();
  }

  std::vector<std::string> messages, statements;
  std::string_view label;
  // Only the single "absent" line is reported here. The per-field messages of a new alert are not
  // printed, and sp_add_alert goes before the notification statements that name the alert.
  if (!alert.Exists && want.ensure == "present") {
    run.Found(base::Sprintf("Agent Alert: %s is absent; should be PRESENT", *name));
    AlertChanges parms = agentAlertParms(srv, want, alert, true);
    if (parms.err) return run.Fail(parms.err);
    AlertChanges notes = agentAlertNotificationCmds(srv, want, alert);
    if (notes.err) return run.Fail(notes.err);
    statements.push_back("EXEC msdb.dbo.sp_add_alert " + agenttext::Join(parms.items, ", "));
    statements.insert(statements.end(), notes.items.begin(), notes.items.end());
    label = "create-s.execute";
  } else if (alert.Exists && (want.ensure == "present" || want.ensure == "alter")) {
    AlertChanges parms = agentAlertParms(srv, want, alert, false);
    if (parms.err) return run.Fail(parms.err);
    AlertChanges notes = agentAlertNotificationCmds(srv, want, alert);
    if (notes.err) return run.Fail(notes.err);
    // sp_update_alert is sent only when a field differs, because the items always hold @name, and
    // a call with only the name would run on every pass.
    if (parms.changed) {
      run.result.Dirty = true;
      messages = std::move(parms.messages);
      statements.push_back("EXEC msdb.dbo.sp_update_alert " + agenttext::Join(parms.items, ", "));
    }
    if (notes.changed) {
      run.result.Dirty = true;
      messages.insert(messages.end(), notes.messages.begin(), notes.messages.end());
      statements.insert(statements.end(), notes.items.begin(), notes.items.end());
    }
    label = "alter-s.execute";
  } else {
    return run.Done();
  }
  for (const auto& m : messages) run.Found(m);
  // Stops at the first statement for which Run returns false, so no later notification statement
  // follows a failed add or update.
  for (const auto& s : statements)
    if (!run.Run(s, label)) break;
  return run.Done();
}

TypeDescription agentAlertType() {
  TypeDescription d = Describe<AlertReading, readAgentAlert, processAgentAlert>(
      "agent_alert", [](const ResourceBlock& rb, const ParseContext&) { return NamedKey(rb, "/agent/alert/"); },
      agentAlertAttributeRows);
  // Names the other objects this resource refers to, operators and a job, by reading their names
  // from the alert's reading. A missing operator list or job name yields no names.
  d.references = {
      {"email_operators", ObjectKind::Operator,
       [](const ResourceReading& r) { return As<AlertReading>(r).emailOperators.value_or(std::vector<std::string>{}); }},
      {"job_name", ObjectKind::Job, [](const ResourceReading& r) { return NamesOf(As<AlertReading>(r).jobName); }},
  };
  return d;
}

}  // namespace tessaro::vorn
