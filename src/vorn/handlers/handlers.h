#pragma once
// The resource handlers: one per resource type, each bringing one resource
// to its desired state (or, in test mode, reporting how it differs).
// ResourceBlock::ProcessContext chooses among them by type.
//
// Every handler takes its resource's reading (the values it sends and
// compares, read once before anything is sent) and the target, never the
// resource block: it reads the actual object and makes each change through
// a HandlerRun (vorn/handler_contract.h). It never writes Messages or
// LogMessage, never changes the context and never closes the handle.

#include <chrono>
#include <string>
#include <vector>

#include "base/error.h"
#include "ormo/linkedservers.h"

#include <string_view>
#include <utility>
#include <vector>

#include "ormo/agent/alert.h"
#include "ormo/agent/job.h"
#include "ormo/agent/schedule.h"
#include "ormo/agent/step.h"
#include "ormo/server.h"
#include "vorn/handlers/agent_readings.h"
#include "vorn/handlers/object_readings.h"
#include "vorn/handlers/readers.h"
#include "vorn/parse_context.h"
#include "vorn/process_result.h"
#include "vorn/types/resource_reading.h"

namespace tessaro::vorn {

/// A setting of sys.configurations ("configuration").
ProcessResult processConfiguration(const ConfigurationReading& want, const HandlerTarget& t);

/// A server login: SQL login, Windows login or group ("login").
ProcessResult processLogin(const LoginReading& want, const HandlerTarget& t);

/// A database: presence, owner, recovery model, RCSI, compatibility level ("database").
ProcessResult processDatabase(const DatabaseReading& want, const HandlerTarget& t);

/// The Query Store of a user database ("query_store").
ProcessResult processQueryStore(const QueryStoreReading& want, const HandlerTarget& t);

/// A user of a database and its default schema ("database_user").
ProcessResult processDatabaseUser(const PrincipalReading& want, const HandlerTarget& t);
/// A role of a database and its owner ("database_role").
ProcessResult processDatabaseRole(const PrincipalReading& want, const HandlerTarget& t);
/// A schema of a database and its owner ("schema").
ProcessResult processSchema(const PrincipalReading& want, const HandlerTarget& t);

/// A database user in a database role ("database_role_member").
ProcessResult processDatabaseRoleMember(const MembershipReading& want, const HandlerTarget& t);
/// A login in a server role ("server_role_member").
ProcessResult processServerRoleMember(const MembershipReading& want, const HandlerTarget& t);

/// One permission of a login on the server ("server_permission").
ProcessResult processServerPermission(const PermissionReading& want, const HandlerTarget& t);
/// One permission of a database user on its database ("database_permission").
ProcessResult processDatabasePermission(const PermissionReading& want, const HandlerTarget& t);
/// One permission of a database user on a schema ("schema_permission").
ProcessResult processSchemaPermission(const PermissionReading& want, const HandlerTarget& t);
/// One permission of a database user on an object of a schema ("object_permission").
ProcessResult processObjectPermission(const PermissionReading& want, const HandlerTarget& t);

/// A linked server of the instance ("linked_server").
ProcessResult processLinkedServer(const LinkedServerReading& want, const HandlerTarget& t);

/// The option changes a linked server needs: one message and one
/// sp_serveroption statement (run in master) per option, in the same order.
struct LinkedServerOptions {
  std::vector<std::string> messages;
  std::vector<std::string> statements;
  base::Error error;
};
/// The options the resource names that differ from the record's (every
/// boolean one given, and a collation name, when the linked server does not
/// exist yet).
LinkedServerOptions getLinkedServerOptions(const ormo::Server& srv, const LinkedServerReading& want,
                                           const ormo::LinkedServer& ls);

/// The login mapping of a linked server, for one local login or for all
/// ("linked_login").
ProcessResult processLinkedLogin(const LinkedLoginReading& want, const HandlerTarget& t);

/// A T-SQL script run through sqlcmd when its test query does not return
/// the expected number of rows, or when the user pushes it ("sql_script").
ProcessResult processSQLScript(const ScriptReading& want, const HandlerTarget& t);

/// The SQL Server Agent's job-history limits ("agent").
ProcessResult processAgentProperies(const AgentReading& want, const HandlerTarget& t);

/// The differences of an Agent job, step or schedule from its resource:
/// the T-SQL parameters that mend them (name, value text), one message per
/// difference in the order found, and the error that stopped the reading.
struct JobParms {
  std::vector<std::pair<std::string, std::string>> parms;
  std::vector<std::string> messages;
  base::Error err;
};
/// The job header's differences, in the order owner, notify level,
/// operator, enabled.
JobParms jobParms(const ormo::Server& srv, const ormo::agent::Job& job, const AgentJobReading& want);

/// A SQL Server Agent job's header: presence, owner, notification, enabled
/// ("agent_job").
ProcessResult processAgentJob(const AgentJobReading& want, const HandlerTarget& t);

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

/// A SQL Server Agent operator and its e-mail address ("agent_operator").
ProcessResult processAgentOperator(const OperatorReading& want, const HandlerTarget& t);

/// The step's differences from its reading (which has a step name).
JobParms jobStepParms(const ormo::Server& srv, const ormo::agent::JobStep& step, const JobStepReading& want);

/// One step of an existing Agent job ("agent_job_step").
ProcessResult processAgentJobStep(const JobStepReading& want, const HandlerTarget& t);

/// The one schedule of an existing Agent job ("agent_job_schedule").
ProcessResult processAgentJobSchedule(const JobScheduleReading& want, const HandlerTarget& t);

/// The name a schedule's jitter hashes by default: the server's domain,
/// computer name and instance-only name joined by colons.
std::string defaultJitterName(const ormo::Server& srv);

/// start moved forward by calcJitter(name, jitter), wrapping past
/// midnight (failure wrapped "starttime.add"); unchanged without jitter.
base::Result<ormo::agent::Time> jitteredStart(ormo::agent::Time start, std::string_view name,
                                              std::chrono::nanoseconds jitter);

}  // namespace tessaro::vorn
