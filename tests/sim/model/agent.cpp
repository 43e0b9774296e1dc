// The SQL Server Agent catalog queries and procedure calls, answered from
// the "agent" section of the state (see msdb.h).

#include <utility>

#include "base/format.h"
#include "base/utf8.h"
#include "sim/model/agent_limits.h"
#include "sim/model/msdb.h"
#include "sim/model/proccall.h"
#include "sim/registry.h"

namespace tessaro::sim {
namespace {

Json& agentSection(State& state) { return state.Section("agent"); }

// Whether the instance has a login of that name. The logins are found when
// asked and never created: adding a section to the state would move the
// agent section under a reader.
msdb::LoginExists loginsOf(State& state) {
  return [&state](std::string_view name) {
    if (!std::as_const(state).doc().contains("logins")) return false;
    return state.FindLogin(name) != nullptr;
  };
}

// The tables named by schema alone resolve only in msdb, as on a server.
bool inMsdb(Call& c, std::string_view object) {
  if (c.state.Names().Same(c.session.database, "msdb")) return true;
  c.reply.Error(208, base::Sprintf("Invalid object name '%s'.", object));
  return false;
}

std::string textArg(Call& c, std::string_view name) { return c.Arg(name).AsText(); }

// The name in @p1 of a query by name; none for a query of every row.
std::optional<std::string> nameArg(Call& c, bool by_name) {
  if (!by_name) return std::nullopt;
  return textArg(c, "p1");
}

// Runs a procedure call given as statement text through fn.
template <class F>
void procedureCall(Call& c, F fn) {
  auto call = ParseProcCall(c.text);
  if (!call) {
    c.reply.Error(102, base::Sprintf("Incorrect syntax near '%s': %s", c.text.substr(0, 40), call.error().Message()));
    return;
  }
  auto err = msdb::IntArguments(*call);
  if (!err) err = fn(*call);
  if (err) {
    c.reply.Error(err->number, err->message);
    return;
  }
  c.reply.Count(0);
}

// A step's @database_name that names no database of the instance: the
// step procedures refuse it before they change anything.
std::optional<msdb::ServerError> unknownDatabase(State& state, const ProcCall& call) {
  auto database = call.Text("database_name");
  if (!database || database->empty() || state.FindDatabase(*database)) return std::nullopt;
  return msdb::ServerError{14262, base::Sprintf("The specified @database_name ('%s') does not exist.", *database)};
}

constexpr const char* kJob =
    "SELECT j.job_id, COALESCE(j.[name], '') AS [name], j.[enabled], "
    "COALESCE(j.[description], '') AS [description], COALESCE(sp.[name], '') AS [owner], "
    "j.notify_level_email, COALESCE(o.[name], '') AS [operator] FROM dbo.sysjobs j "
    "LEFT JOIN sys.server_principals sp ON sp.sid = j.owner_sid "
    "LEFT JOIN dbo.sysoperators o ON o.id = j.notify_email_operator_id";

constexpr const char* kSteps =
    "SELECT j.[name] AS job_name, js.step_id, COALESCE(js.step_name, '') AS step_name, "
    "COALESCE(js.subsystem, '') AS subsystem, COALESCE(js.command, '') AS command, "
    "COALESCE(js.[database_name], '') AS database_name, COALESCE(p.[name], '') AS proxy_name, js.flags, "
    "on_success_action, on_fail_action, retry_attempts, retry_interval FROM dbo.sysjobsteps js "
    "JOIN dbo.sysjobs j ON j.job_id = js.job_id LEFT JOIN dbo.sysproxies p ON p.proxy_id = js.proxy_id";

constexpr const char* kSchedules =
    "SELECT j.[name] AS job_name, s.schedule_id, s.[name] AS schedule_name, "
    "COALESCE(SUSER_SNAME(s.[owner_sid]), '') AS [owner], s.freq_type, s.freq_interval, s.freq_subday_type, "
    "s.freq_subday_interval, s.active_start_date, s.active_end_date, s.active_start_time, s.active_end_time, "
    "s.freq_recurrence_factor, CONVERT(INT, CONVERT(CHAR(8), s.date_modified, 112)) AS modified_date "
    "FROM dbo.sysschedules s JOIN dbo.sysjobschedules js ON js.schedule_id = s.schedule_id "
    "JOIN dbo.sysjobs j ON j.job_id = js.job_id";

// The job, step and schedule queries read every job's rows, or one job's
// with this filter.
constexpr const char* kOfJob = " WHERE j.[name] = @p1";

constexpr const char* kScheduleCount =
    "SELECT COUNT(*) AS schedules FROM msdb.dbo.sysschedules s "
    "JOIN msdb.dbo.sysjobschedules js ON js.schedule_id = s.schedule_id "
    "JOIN msdb.dbo.sysjobs j ON j.job_id = js.job_id WHERE j.[name] = @p1";

constexpr const char* kScheduleJobs =
    "SELECT COUNT(*) AS schedules FROM msdb.dbo.sysjobschedules js WHERE js.schedule_id = @p1";

constexpr const char* kAlert =
    "SELECT a.[id], a.[name], COALESCE(message_id, 0) AS message_id, COALESCE(severity, 0) AS severity, "
    "a.[enabled], delay_between_responses, COALESCE(notification_message, '') AS notification_message, "
    "COALESCE(include_event_description & 1, 0) AS include_event_description, "
    "COALESCE([database_name], '') AS [database_name], "
    "COALESCE(event_description_keyword, '') AS event_description_keyword, COALESCE(j.[name], '') AS job_name "
    "FROM msdb.dbo.sysalerts a LEFT JOIN msdb.dbo.sysjobs j ON j.job_id = a.job_id";

// The e-mail notifications of one alert, or of every alert with its name.
constexpr const char* kEmailOperators =
    "o.[name] FROM msdb.dbo.sysnotifications n JOIN msdb.dbo.sysalerts a ON a.[id] = n.alert_id "
    "JOIN msdb.dbo.sysoperators o ON o.id = n.operator_id "
    "WHERE (n.notification_method & 1) = 1";

void RegisterAgent(Registry& r) {
  r.Section("agent", [](State& state) -> base::Error {
    Json& agent = agentSection(state);
    if (!agent.is_object()) return base::New("\"agent\" is not an object");
    for (const char* list : {"operators", "proxies", "jobs", "schedules", "alerts"}) {
      if (agent.contains(list) && !agent[list].is_array()) return base::Errorf("%q is not an array", list);
    }
    return {};
  });

  // Each catalog query by name, and for every job or alert (the form that
  // reads the catalog whole: the query without the name filter).
  for (bool by_name : {true, false}) {
    std::string of_job = by_name ? kOfJob : "";
    auto label = [by_name](const char* name) { return std::string("agent.") + (by_name ? "" : "all_") + name; };
    r.Statement(label("job"), std::string(kJob) + of_job, [by_name](Call& c) {
      if (!inMsdb(c, "dbo.sysjobs")) return;
      auto logins = loginsOf(c.state);
      c.reply.Rows(msdb::JobRow(agentSection(c.state), nameArg(c, by_name), logins, c.state.Names()));
    });
    r.Statement(label("steps"), std::string(kSteps) + of_job + " ORDER BY js.step_id", [by_name](Call& c) {
      if (!inMsdb(c, "dbo.sysjobsteps")) return;
      c.reply.Rows(msdb::StepRows(agentSection(c.state), nameArg(c, by_name), std::nullopt, c.state.Names()));
    });
    r.Statement(label("schedules"), std::string(kSchedules) + of_job + " ORDER BY s.schedule_id", [by_name](Call& c) {
      if (!inMsdb(c, "dbo.sysschedules")) return;
      auto logins = loginsOf(c.state);
      c.reply.Rows(msdb::ScheduleRows(agentSection(c.state), nameArg(c, by_name), logins, c.state.Names()));
    });
    r.Statement(label("alert"), std::string(kAlert) + (by_name ? " WHERE a.[name] = @p1" : ""),
                [by_name](Call& c) {
                  c.reply.Rows(msdb::AlertRow(agentSection(c.state), nameArg(c, by_name), c.state.Names()));
                });
    std::string email = by_name ? std::string("SELECT ") + kEmailOperators + " AND a.[name] = @p1"
                                : std::string("SELECT a.[name] AS alert_name, ") + kEmailOperators;
    r.Statement(by_name ? "agent.alert.emailoperators" : "agent.alert.all_emailoperators", email, [by_name](Call& c) {
      c.reply.Rows(msdb::EmailOperatorRows(agentSection(c.state), nameArg(c, by_name), c.state.Names()));
    });
  }
  r.Statement("agent.step", std::string(kSteps) + kOfJob + " AND js.step_id = @p2", [](Call& c) {
    if (!inMsdb(c, "dbo.sysjobsteps")) return;
    c.reply.Rows(msdb::StepRows(agentSection(c.state), textArg(c, "p1"), c.Arg("p2").AsInt(), c.state.Names()));
  });
  // The plain form reads a job's only schedule.
  r.Statement("agent.schedule", std::string(kSchedules) + kOfJob, [](Call& c) {
    if (!inMsdb(c, "dbo.sysschedules")) return;
    auto logins = loginsOf(c.state);
    c.reply.Rows(msdb::ScheduleRows(agentSection(c.state), textArg(c, "p1"), logins, c.state.Names()));
  });
  r.Statement("agent.schedulecount", kScheduleCount, [](Call& c) {
    c.reply.Rows(msdb::ScheduleCount(agentSection(c.state), textArg(c, "p1"), c.state.Names()));
  });
  r.Statement("agent.schedulejobs", kScheduleJobs, [](Call& c) {
    c.reply.Rows(msdb::ScheduleJobCount(agentSection(c.state), c.Arg("p1").AsInt()));
  });
  r.Statement("agent.properties", "EXEC dbo.sp_get_sqlagent_properties", [](Call& c) {
    if (!c.state.Names().Same(c.session.database, "msdb")) {
      c.reply.Error(2812, "Could not find stored procedure 'dbo.sp_get_sqlagent_properties'.");
      return;
    }
    c.reply.Rows(msdb::PropertiesRow(agentSection(c.state)));
  });
  // The step and schedule procedures, called as text with or without EXEC,
  // named alone or by dbo.
  using Proc = std::optional<msdb::ServerError> (*)(Json&, const ProcCall&, const Session&, const Collation&);
  struct Named {
    const char* name;
    Proc fn;
  };
  static const Named procs[] = {
      {"sp_add_jobstep",
       [](Json& a, const ProcCall& c, const Session&, const Collation& n) { return msdb::AddJobStep(a, c, n); }},
      {"sp_update_jobstep",
       [](Json& a, const ProcCall& c, const Session&, const Collation& n) { return msdb::UpdateJobStep(a, c, n); }},
      {"sp_delete_jobstep",
       [](Json& a, const ProcCall& c, const Session&, const Collation& n) { return msdb::DeleteJobStep(a, c, n); }},
      {"sp_add_jobschedule",
       [](Json& a, const ProcCall& c, const Session& s, const Collation& n) {
         return msdb::AddJobSchedule(a, c, s.login, n);
       }},
      {"sp_update_schedule",
       [](Json& a, const ProcCall& c, const Session&, const Collation&) { return msdb::UpdateSchedule(a, c); }},
      {"sp_detach_schedule",
       [](Json& a, const ProcCall& c, const Session&, const Collation& n) { return msdb::DetachSchedule(a, c, n); }},
  };
  for (const Named& p : procs) {
    std::string object = std::string("dbo.") + p.name;
    Proc fn = p.fn;
    for (const char* exec : {"", "EXEC ", "EXECUTE "})
      for (const char* prefix : {"", "dbo."})
        r.Statement(std::string("agent.") + (p.name + 3), std::string(exec) + prefix + p.name + " {any}",
                    [object, fn](Call& c) {
                      if (!inMsdb(c, object)) return;
                      procedureCall(c, [&](const ProcCall& call) {
                        if (auto err = unknownDatabase(c.state, call)) return err;
                        return fn(agentSection(c.state), call, c.session, c.state.Names());
                      });
                    });
  }
}

SIM_RECOGNISERS(RegisterAgent);

}  // namespace
}  // namespace tessaro::sim
