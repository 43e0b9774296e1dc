#pragma once
// A SQL Server Agent alert as msdb.dbo.sysalerts keeps it, with the
// operators it notifies by e-mail.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "ormo/agent/fwd.h"

namespace tessaro::ormo::agent {

/// One alert. Missing optional columns read as 0 or empty.
struct Alert {
  std::int64_t ID = 0;                    // id
  std::string Name;                       // name
  std::int64_t MessageID = 0;             // message_id; 0 when none
  std::int64_t Severity = 0;              // severity; 0 when none
  bool Enabled = false;                   // enabled
  std::int64_t ResponseDelaySeconds = 0;  // delay_between_responses
  std::string NotificationMessage;        // notification_message
  bool IncludeEventDescription = false;   // include_event_description (e-mail bit)
  std::string Database;                   // database_name
  std::string EventDescriptionKeyword;    // event_description_keyword
  std::string JobName;                    // job_name; empty when none
  std::vector<std::string> EmailOperators;  // ascending by bytes
  bool Exists = false;

  /// Fills EmailOperators with the operators notified by e-mail (alone or
  /// with other methods), sorted by their bytes. Failure wrapped
  /// "pool.selectcontext", or "srv.open" when msdb cannot be opened.
  base::Error getEmailNotifications(const Server& server);

  /// The result columns that fill the fields.
  void Columns(lake::Fields& f);
};

/// Reads the named alert from msdb. A missing alert is no error: it reads
/// with Exists false. Fails with "name is required", "alerts aren't
/// supported in Azure", or the query's error wrapped "pool.getcontext";
/// failing to read the operators gives the alert read so far with the
/// error wrapped "getemailnotifications".
base::WithError<Alert> GetAlert(const Server& server, std::string_view name);

}  // namespace tessaro::ormo::agent
