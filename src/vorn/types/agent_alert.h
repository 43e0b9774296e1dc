#pragma once
// The "agent_alert" resource type: a SQL Server Agent alert and the
// operators it e-mails.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "ormo/agent/alert.h"
#include "ormo/server.h"
#include "vorn/kit/attribute_lists.h"
#include "vorn/config/parse_context.h"
#include "vorn/run/process_result.h"
#include "vorn/config/resource_block.h"
#include "vorn/types/resource_reading.h"

namespace tessaro::vorn {

struct TypeDescription;

/// The attribute rows of "agent_alert".
const AttributeList& agentAlertAttributeRows();

/// An "agent_alert" resource.
struct AlertReading : ResourceReading {
  std::string name;
  std::int64_t messageID = 0, severity = 0;
  std::optional<bool> enabled;
  std::optional<std::int64_t> delaySeconds;  // whole seconds
  std::string notificationMessage;           // empty clears the alert's
  std::optional<std::string> jobName;
  std::optional<bool> includeEventDescription;
  std::optional<std::vector<std::string>> emailOperators;  // sorted by bytes
};
AlertReading readAgentAlert(const ResourceBlock& rb, const ParseContext& ctx);

/// What an alert's resource changes: difference messages, items (the
/// T-SQL parameters of sp_add_alert or sp_update_alert, the name first; or
/// the notification statements), whether anything differs, and the error.
struct AlertChanges {
  std::vector<std::string> messages;
  std::vector<std::string> items;
  bool changed = false;
  base::Error err;
};
/// The alert's parameters against the alert as read. creating writes the
/// booleans the resource gives even where they equal the record (a new
/// alert's server defaults differ from an empty record).
AlertChanges agentAlertParms(const ormo::Server& srv, const AlertReading& want, const ormo::agent::Alert& alert,
                             bool creating);
/// The notification statements: e-mail operators to add, then to drop.
AlertChanges agentAlertNotificationCmds(const ormo::Server& srv, const AlertReading& want,
                                        const ormo::agent::Alert& alert);

/// A SQL Server Agent alert with the operators it e-mails ("agent_alert").
ProcessResult processAgentAlert(const AlertReading& want, const HandlerTarget& t);

/// The description of "agent_alert".
TypeDescription agentAlertType();

}  // namespace tessaro::vorn
