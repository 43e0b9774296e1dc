/*
 * Reads one Agent alert and the operators it e-mails from msdb. GetAlert checks the name and
 * platform, then hands catalog::GetByKey both a whole-catalog query with a name key and a
 * single-row query by name. getEmailNotifications does the same with operator rows grouped by
 * alert name, keeping only their names, sorted. Columns binds result columns to fields by name, so
 * the queries' aliases must match it.
 */
#include "ormo/agent/alert.h"

#include <algorithm>

#include "base/format.h"
#include "ormo/agent/msdb.h"
#include "ormo/lake/scan.h"
#include "ormo/server.h"

namespace tessaro::ormo::agent {

// Each name matches an alias in kAlert, whose COALESCEs turn NULL columns into 0 or empty.
void Alert::Columns(lake::Fields& f) {
  f.Add("id", ID);
  f.Add("name", Name);
  f.Add("message_id", MessageID);
  f.Add("severity", Severity);
  f.Add("enabled", Enabled);
  f.Add("delay_between_responses", ResponseDelaySeconds);
  f.Add("notification_message", NotificationMessage);
  f.Add("include_event_description", IncludeEventDescription);
  f.Add("database_name", Database);
  f.Add("event_description_keyword", EventDescriptionKeyword);
  f.Add("job_name", JobName);
}

namespace {

// include_event_description is a mask of notification methods: only its
// e-mail bit counts.
constexpr const char* kAlert =
    "SELECT a.[id], a.[name], COALESCE(message_id, 0) AS message_id, COALESCE(severity, 0) AS severity, "
    "a.[enabled], delay_between_responses, COALESCE(notification_message, '') AS notification_message, "
    "COALESCE(include_event_description & 1, 0) AS include_event_description, "
    "COALESCE([database_name], '') AS [database_name], "
    "COALESCE(event_description_keyword, '') AS event_description_keyword, COALESCE(j.[name], '') AS job_name\n"
    "FROM msdb.dbo.sysalerts a\n"
    "LEFT JOIN msdb.dbo.sysjobs j ON j.job_id = a.job_id";
// Appended to kAlert; @p1 is bound to the alert name.
constexpr const char* kAlertByName = "\nWHERE a.[name] = @p1";

// notification_method is a mask too (1 e-mail, 2 pager, 4 net send): an
// operator notified by e-mail and pager is notified by e-mail. Read for one
// alert by name, or for every alert with the alert's name.
constexpr const char* kAlertName = "a.[name] AS alert_name, ";
// Starts after SELECT: the whole-catalog query puts kAlertName in front so each row carries its
// alert, while the single-alert query selects the operator name alone.
constexpr const char* kEmailOperators =
    "o.[name]\n"
    "FROM msdb.dbo.sysnotifications n\n"
    "JOIN msdb.dbo.sysalerts a ON a.[id] = n.alert_id\n"
    "JOIN msdb.dbo.sysoperators o ON o.id = n.operator_id\n"
    "WHERE (n.notification_method & 1) = 1";
constexpr const char* kEmailOperatorsByName = " AND a.[name] = @p1";

// An operator notified by e-mail, with its alert.
struct emailOperator {
  std::string Alert;
  std::string Name;
  void Columns(lake::Fields& f) {
    f.Add("alert_name", Alert);
    f.Add("name", Name);
  }
};

}  // namespace

base::WithError<Alert> GetAlert(const Server& server, std::string_view name) {
  if (name.empty()) return {Alert{}, base::New("name is required")};
  if (server.AzureDB()) return {Alert{}, base::New("alerts aren't supported in Azure")};
  Alert alert;
  auto found = catalog::GetByKey<Alert>(
      server, "alerts", "msdb", std::string(name), alert,
      [&] { return catalog::SelectAll<Alert>(server, "msdb", kAlert); }, [](const Alert& a) { return a.Name; },
      [&](Alert& a) { return GetOneFromMsdb(server, a, base::Sprintf("%s%s", kAlert, kAlertByName), {std::string(name)}); });
  // A failed look-up returns the alert as filled so far; a missing one returns a default Alert,
  // Exists false, with no error.
  if (!found) return {alert, found.error()};
  if (!*found) return {Alert{}, {}};
  alert.Exists = true;
  // Operators are read only for an existing alert, and their failure still returns its fields.
  base::Error err = base::Wrap("getemailnotifications", alert.getEmailNotifications(server));
  return {alert, err};
}

base::Error Alert::getEmailNotifications(const Server& server) {
  catalog::Group<emailOperator> operators;
  auto found = catalog::GetGroupByKey<emailOperator>(
      server, "alert_email_operators", "msdb", Name, operators,
      [&] {
        return catalog::SelectAll<emailOperator>(server, "msdb", base::Sprintf("SELECT %s%s", kAlertName, kEmailOperators));
      },
      [](const emailOperator& o) { return o.Alert; },
      [&](catalog::Group<emailOperator>& g) -> base::Result<bool> {
        // Opens msdb itself because lake::Select here reads bare names, not emailOperator rows.
        auto pool = server.Open({}, "msdb");
        if (!pool) return base::Fail(base::Wrap("srv.open", pool.error()));
        std::vector<std::string> names;
        base::Error err = lake::Select(**pool, names, base::Sprintf("SELECT %s%s", kEmailOperators, kEmailOperatorsByName), {Name});
        if (err) return base::Fail(base::Wrap("pool.selectcontext", err));
        // Rows are rebuilt with this alert's Name so they carry the group's key.
        for (std::string& n : names) g.Rows.push_back(emailOperator{Name, std::move(n)});
        return !g.Rows.empty();
      });
  if (!found) return found.error();
  std::vector<std::string> names;
  for (emailOperator& o : operators.Rows) names.push_back(std::move(o.Name));
  // For example, bob, Alice and Carl sort to Alice, Carl, bob.
  std::sort(names.begin(), names.end());  // by bytes: upper case before lower case
  EmailOperators = std::move(names);
  return {};
}

}  // namespace tessaro::ormo::agent
