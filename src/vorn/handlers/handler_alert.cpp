// The Agent alert handler: one alert (the error number or severity that
// raises it, enabled, response delay, notification message, response job,
// the error text in e-mails) and the operators it e-mails. It runs on every
// edition; the alert reader refuses Azure SQL Database. A new alert is
// created with every attribute the resource gives, so what the server
// would default differently (enabled, the description in e-mails) is
// written too.

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "base/format.h"
#include "base/utf8.h"
#include "ormo/agent/alert.h"
#include "pkg/friendly/parseduration.h"
#include "vorn/handlers/agent_text.h"
#include "vorn/handlers/handler_contract.h"
#include "vorn/handlers/attribute_lists.h"
#include "vorn/handlers/handlers.h"

namespace tessaro::vorn {
namespace {

// The limit is counted in code points through base::RuneCount, so 512 code points pass and 513
// fail, whatever their UTF-16 length.
constexpr size_t kMaxNotificationMessage = 512;  // characters

// Spells out booleans for the drift messages only; the parameters themselves use 1 and 0.
const char* tf(bool b) { return b ? "true" : "false"; }

bool containsFold(const std::vector<std::string>& list, std::string_view name) {
  // Case-insensitive membership; the notification diff uses it in both directions, so operator
  // names that differ only in letter case count as the same operator.
  return std::any_of(list.begin(), list.end(), [&](const std::string& s) { return base::EqualFold(s, name); });
}

}  // namespace

// Builds the parameter list shared by sp_add_alert and sp_update_alert, with @name always first.
// Each differing setting adds a message and a parameter and sets changed, so callers test changed
// rather than items. The first failure returns with err set, and callers check err before using
// anything else.
AlertChanges agentAlertParms(std::string_view name, const ResourceBlock& rb, const ParseContext& ctx,
                             const ormo::agent::Alert& alert, bool creating) {
  AlertChanges out;
  agenttext::Quoter q;
  auto fail = [&](base::Error err) {
    out.err = std::move(err);
    return out;
  };
  auto differ = [&](std::string message, std::string parm) {
    out.messages.push_back(std::move(message));
    out.items.push_back(std::move(parm));
    out.changed = true;
  };
  out.items.push_back("@name=" + q(name));

  auto message_id = rb.MaybeIntContext(ctx, "message_id");
  if (!message_id) return fail(message_id.error());
  auto severity = rb.MaybeIntContext(ctx, "severity");
  if (!severity) return fail(severity.error());
  // Zero counts as unset: message_id 50001 with severity 16 is refused, while either one with the
  // other at 0 passes.
  if (*message_id != 0 && *severity != 0)
    return fail(base::Errorf("alerts can't set message_id AND severity: %s", name));
  // These two are compared even when the resource leaves them out, so whatever MaybeIntContext
  // returns is written whenever it differs from the alert that was read.
  if (*message_id != alert.MessageID)
    differ(base::Sprintf("Alert %s: message_id is %d; should be %d", name, alert.MessageID, *message_id),
           base::Sprintf("@message_id=%d", *message_id));
  if (*severity != alert.Severity)
    differ(base::Sprintf("Alert %s: severity is %d; should be %d", name, alert.Severity, *severity),
           base::Sprintf("@severity=%d", *severity));

  if (rb.Exists("enabled")) {
    auto enabled = rb.GetBool("enabled");
    if (!enabled) return fail(enabled.error());
    // When creating, the parameter is written even if it equals the alert that was read.
    if (creating || *enabled != alert.Enabled)
      differ(base::Sprintf("Alert %s: enabled is %s; should be %s", name, tf(alert.Enabled), tf(*enabled)),
             base::Sprintf("@enabled=%d", *enabled ? 1 : 0));
  }

  auto delay = rb.MaybeString("delay_between_responses");
  if (!delay) return fail(delay.error());
  if (!delay->empty()) {
    auto ns = friendly::ParseDuration(*delay);
    if (!ns) return fail(ns.error());
    // The duration arrives in nanoseconds and is truncated to whole seconds: 90,500,000,000
    // becomes 90, and a delay below one second becomes 0.
    std::int64_t seconds = *ns / 1'000'000'000;
    if (seconds != alert.ResponseDelaySeconds)
      differ(base::Sprintf("Alert %s: delay between responses (seconds) is %d; should be %d", name,
                           alert.ResponseDelaySeconds, seconds),
             base::Sprintf("@delay_between_responses=%d", seconds));
  }

  auto message = rb.MaybeString("notification_message");
  if (!message) return fail(message.error());
  if (base::RuneCount(*message) > kMaxNotificationMessage)
    return fail(base::New("notification_message must be 512 characters or less"));
  // The message is compared even when the resource omits it, so an existing message that differs
  // from what MaybeString returns is replaced.
  if (*message != alert.NotificationMessage)
    differ(base::Sprintf("Alert: %s: Notification Message is updated", name), "@notification_message=" + q(*message));

  if (rb.Exists("job_name")) {
    auto job = rb.GetString("job_name");
    if (!job) return fail(job.error());
    if (*job != alert.JobName)
      differ(base::Sprintf("Alert: %s: job_name is %s; should be %s", name, alert.JobName, *job),
             "@job_name=" + q(*job));
  }

  if (rb.Exists("include_event_description")) {
    auto include = rb.GetBool("include_event_description");
    if (!include) return fail(include.error());
    if (creating || *include != alert.IncludeEventDescription)
      differ(base::Sprintf("Alert %s: include description is %s; should be %s", name,
                           tf(alert.IncludeEventDescription), tf(*include)),
             base::Sprintf("@include_event_description_in =%d", *include ? 1 : 0));
  }
  // Quoter failures are gathered in q.Err and checked once here, after every parameter has been
  // quoted.
  if (q.Err) return fail(q.Err);
  return out;
}

AlertChanges agentAlertNotificationCmds(std::string_view name, const ResourceBlock& rb, const ParseContext& ctx,
                                        const ormo::agent::Alert& alert) {
  AlertChanges out;
  // Without email_operators, the alert's notifications are left as they are rather than removed.
  if (!rb.Exists("email_operators")) return out;
  auto desired = rb.GetStringArrayContext(ctx, "email_operators");
  if (!desired) {
    out.err = desired.error();
    return out;
  }
  // Sorting puts the add statements in name order, while removals follow the order of
  // alert.EmailOperators. For example, desired b and A against existing a and c adds b and deletes
  // c, because A matches a.
  std::sort(desired->begin(), desired->end());
  agenttext::Quoter q;
  for (const auto& op : *desired) {
    if (containsFold(alert.EmailOperators, op)) continue;
    out.messages.push_back(base::Sprintf("Alert: %s  Notification: %s is absent; should be PRESENT", name, op));
    // Unlike the parameter items, these are whole statements ending in a semicolon, which the
    // caller runs one by one.
    out.items.push_back("EXEC msdb.dbo.sp_add_notification @alert_name=" + q(name) + ", @operator_name=" + q(op) +
                        ", @notification_method=1;");
  }
  for (const auto& op : alert.EmailOperators) {
    if (containsFold(*desired, op)) continue;
    out.messages.push_back(base::Sprintf("Alert: %s  Notification: %s is present; should be ABSENT", name, op));
    out.items.push_back("EXEC msdb.dbo.sp_delete_notification @alert_name=" + q(name) + ", @operator_name=" + q(op) +
                        ";");
  }
  out.changed = !out.items.empty();
  out.err = q.Err;
  return out;
}

ProcessResult processAgentAlert(const ResourceBlock& rb, const ParseContext& ctx, const ormo::Server& srv, bool apply) {
  HandlerRun run(srv, apply, "msdb");
  if (base::Error err = RefuseOtherAttributes(rb, "agent_alert")) return run.Fail(err);
  auto name = rb.GetNameContext(ctx, {"name"});
  if (!name) return run.Fail(base::Wrap("rb.getname", name.error()));
  if (name->empty()) return run.Fail(base::New("agent_alert name can't be empty"));
  auto [alert, err] = ormo::agent::GetAlert(srv, *name);
  if (err) return run.Fail(base::Wrap("agent.getalert", err));

  // Only an existing alert is dropped; a missing alert with ensure absent falls through to the
  // final branch and nothing is done.
  if (alert.Exists && rb.Ensure == "absent") {
    auto quoted = ormo::QuoteUnicode(*name);
    if (!quoted) return run.Fail(quoted.error());
    run.Found(base::Sprintf("Agent Alert: %s is present; should be ABSENT", *name), Tone::Removal);
    run.RunIn("master", "EXEC msdb.dbo.sp_delete_alert @name=" + *quoted + ";", "drop-s.execute");
    return run.Done();
  }

  std::vector<std::string> messages, statements;
  std::string_view label;
  // For a new alert only the absent line is reported, and the parameter messages are dropped. The
  // notification statements come after sp_add_alert because they name the alert.
  if (!alert.Exists && rb.Ensure == "present") {
    run.Found(base::Sprintf("Agent Alert: %s is absent; should be PRESENT", *name));
    AlertChanges parms = agentAlertParms(*name, rb, ctx, alert, true);
    if (parms.err) return run.Fail(parms.err);
    AlertChanges notes = agentAlertNotificationCmds(*name, rb, ctx, alert);
    if (notes.err) return run.Fail(notes.err);
    statements.push_back("EXEC msdb.dbo.sp_add_alert " + agenttext::Join(parms.items, ", "));
    statements.insert(statements.end(), notes.items.begin(), notes.items.end());
    label = "create-s.execute";
  } else if (alert.Exists && (rb.Ensure == "present" || rb.Ensure == "alter")) {
    AlertChanges parms = agentAlertParms(*name, rb, ctx, alert, false);
    if (parms.err) return run.Fail(parms.err);
    AlertChanges notes = agentAlertNotificationCmds(*name, rb, ctx, alert);
    if (notes.err) return run.Fail(notes.err);
    // On an existing alert, sp_update_alert runs only when a parameter differs, because items
    // always hold @name even when nothing changed.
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
  // All findings are reported before any statement runs, and the loop stops at the first statement
  // that Run reports as failed, leaving the rest unrun.
  for (const auto& m : messages) run.Found(m);
  for (const auto& s : statements)
    if (!run.Run(s, label)) break;
  return run.Done();
}

}  // namespace tessaro::vorn
