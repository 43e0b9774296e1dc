/*
 * Keeps a simulated SQL Server Agent's msdb data in one JSON object, with sections such as jobs,
 * schedules, operators, alerts and proxies, and serves both reads and writes of it. The readers
 * return result sets: they pick jobs or alerts by name, using the instance's collation, then join
 * steps, schedules, operators and proxies to them by name or by id. The writers take a procedure
 * call's arguments and return a ServerError when they refuse one. They build the new or changed
 * step or schedule first and run CheckStep or CheckSchedule on it before storing it. Step ids stay
 * dense from 1: an insert shifts the later steps up and a delete shifts them down.
 */
#include "sim/model/msdb.h"

#include "sim/model/agent_limits.h"

#include <algorithm>

#include "base/format.h"
#include "base/utf8.h"

namespace tessaro::sim::msdb {

namespace {

// Never adds anything. A non-object agent or a missing key gives a shared static empty array, so
// callers can loop without checking first.
const Json& section(const Json& agent, const char* key) {
  static const Json empty = Json::array();
  if (!agent.is_object()) return empty;
  auto it = agent.find(key);
  return it == agent.end() ? empty : *it;
}

// Unlike section, this creates what is missing. A non-object agent becomes an empty object, and a
// missing or non-array member is replaced by an empty array, which discards whatever was stored
// there.
Json& mutableSection(Json& agent, const char* key) {
  if (!agent.is_object()) agent = Json::object();
  Json& s = agent[key];
  if (!s.is_array()) s = Json::array();
  return s;
}

// The member as a value (NULL when absent or null).
Value member(const Json& o, const char* key) {
  // Uses find rather than operator[], so reading a key never adds it to the object.
  auto it = o.find(key);
  return it == o.end() ? Value::Null() : Value::FromJSON(*it);
}

// Both go through member, so an absent key converts by whatever Value's AsText and AsInt give for
// NULL.
std::string text(const Json& o, const char* key) { return member(o, key).AsText(); }
std::int64_t number(const Json& o, const char* key) { return member(o, key).AsInt(); }

// COALESCE(value, fallback).
Value coalesce(Value v, Value fallback) { return v.IsNull() ? fallback : v; }

// Names in msdb compare as the instance's collation does.
bool sameName(const Value& v, std::string_view name, const Collation& names) {
  // A NULL value matches no name, not even an empty one.
  return !v.IsNull() && names.Same(v.AsText(), name);
}

// Linear scan that returns the first match. A later job with a name the collation calls the same
// can never be found through this.
const Json* findJob(const Json& agent, std::string_view name, const Collation& names) {
  for (const auto& j : section(agent, "jobs")) {
    if (sameName(member(j, "name"), name, names)) return &j;
  }
  return nullptr;
}

// Reuses the const search. The result points into agent's jobs array, so it stays valid only while
// neither that array nor the agent object reallocates.
Json* findJob(Json& agent, std::string_view name, const Collation& names) {
  return const_cast<Json*>(findJob(static_cast<const Json&>(agent), name, names));
}

const Json* findByName(const Json& list, std::string_view name, const Collation& names) {
  for (const auto& o : list) {
    if (sameName(member(o, "name"), name, names)) return &o;
  }
  return nullptr;
}

// Every member of list, or the first one of that name.
std::vector<const Json*> named(const Json& list, const std::optional<std::string>& name, const Collation& names) {
  // With a name the result has zero or one entry, the first match. Without one it holds every
  // entry in stored order.
  std::vector<const Json*> out;
  if (name) {
    if (const Json* o = findByName(list, *name, names)) out.push_back(o);
    return out;
  }
  for (const auto& o : list) out.push_back(&o);
  return out;
}

std::vector<const Json*> jobsNamed(const Json& agent, const std::optional<std::string>& job, const Collation& names) {
  return named(section(agent, "jobs"), job, names);
}

// The login name when that login still exists, else NULL (as a SID that
// maps to no principal reads).
Value ownerName(const Json& o, const LoginExists& login_exists) {
  // The owner is stored by name and checked on each read, so dropping the login turns the shown
  // owner into NULL without touching the job.
  Value owner = member(o, "owner");
  if (owner.IsNull() || !login_exists(owner.AsText())) return Value::Null();
  return owner;
}

// The schedules attached to a job, in schedule id order.
std::vector<const Json*> jobSchedules(const Json& agent, const Json& job) {
  // Matches each stored schedule against every id the job lists. An id with no schedule is
  // skipped, and an id listed twice adds its schedule twice. For example, ids [5, 2] come out as
  // schedule 2 and then schedule 5.
  std::vector<const Json*> out;
  auto ids = job.find("schedules");
  if (ids == job.end()) return out;
  for (const auto& s : section(agent, "schedules")) {
    for (const auto& id : *ids) {
      if (Value::FromJSON(id).AsInt() == number(s, "schedule_id")) out.push_back(&s);
    }
  }
  std::sort(out.begin(), out.end(),
            [](const Json* a, const Json* b) { return number(*a, "schedule_id") < number(*b, "schedule_id"); });
  return out;
}

// Always an error. It is wrapped in an optional so callers can return it as it is.
std::optional<ServerError> missingJob(std::string_view name) {
  return ServerError{14262, base::Sprintf("The specified @job_name ('%s') does not exist.", name)};
}

// The agent's own "today" member overrides kToday. It uses the same yyyymmdd form that agentDate
// checks.
std::int64_t today(const Json& agent) { return agent.value("today", kToday); }

// A date the Agent takes: a day of the calendar from 1990-01-01 on.
bool agentDate(std::int64_t d) {
  // February gets 29 days here, and the leap test below narrows it. The range tests short-circuit
  // before days[m - 1], so the index is always 0..11.
  static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  std::int64_t y = d / 10000, m = d / 100 % 100, day = d % 100;
  if (d < 19900101 || d > 99991231 || m < 1 || m > 12 || day < 1 || day > days[m - 1]) return false;
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  // Example: 20230229 passes the table (29 ≤ 29), but 2023 is not a leap year, so it is refused.
  // 20240229 is accepted.
  return m != 2 || day <= 28 || leap;
}

std::optional<ServerError> badDate(const char* param) {
  return ServerError{14266, base::Sprintf("The specified '%s' is invalid (valid values are: 19900101..99991231).", param)};
}

}  // namespace

// One row per selected job. Text columns that are absent come out as "". The operator is shown by
// that operator's own stored spelling, or "" once no operator of that name exists.
ResultSet JobRow(const Json& agent, const std::optional<std::string>& job, const LoginExists& login_exists,
                 const Collation& names) {
  ResultSet rs({Column::Guid("job_id"), Column::NVarChar("name"), Column::TinyInt("enabled"),
                Column::NVarChar("description", 512), Column::NVarChar("owner"),
                Column::Int("notify_level_email"), Column::NVarChar("operator")});
  for (const Json* j : jobsNamed(agent, job, names)) {
    Value op = Value::Null();
    if (const Json* o = findByName(section(agent, "operators"), text(*j, "operator"), names)) op = member(*o, "name");
    rs.Add({Value::Guid(text(*j, "job_id")), coalesce(member(*j, "name"), Value::Text("")),
            Value::Int(number(*j, "enabled")), coalesce(member(*j, "description"), Value::Text("")),
            coalesce(ownerName(*j, login_exists), Value::Text("")), Value::Int(number(*j, "notify_level_email")),
            coalesce(op, Value::Text(""))});
  }
  return rs;
}

// Collects (job, step) pairs first so they can be ordered together. @step_id, when given, keeps
// only steps with that id, in every selected job.
ResultSet StepRows(const Json& agent, const std::optional<std::string>& job, std::optional<std::int64_t> step_id,
                   const Collation& names) {
  ResultSet rs({Column::NVarChar("job_name"), Column::Int("step_id"), Column::NVarChar("step_name"),
                Column::NVarChar("subsystem", 40), Column::NVarChar("command", 0),
                Column::NVarChar("database_name"), Column::NVarChar("proxy_name"), Column::Int("flags"),
                Column::TinyInt("on_success_action"), Column::TinyInt("on_fail_action"),
                Column::Int("retry_attempts"), Column::Int("retry_interval")});
  std::vector<std::pair<const Json*, const Json*>> steps;  // job, step
  for (const Json* j : jobsNamed(agent, job, names)) {
    // A job with no steps member adds nothing. It is skipped with contains so the read does not
    // create the member.
    if (!j->contains("steps")) continue;
    for (const auto& s : (*j)["steps"]) {
      if (!step_id || number(s, "step_id") == *step_id) steps.emplace_back(j, &s);
    }
  }
  // The stable sort orders all pairs by step id across jobs, and ties keep job order. Jobs A
  // (steps 1, 2) and B (step 1) come out as A1, B1, A2.
  std::stable_sort(steps.begin(), steps.end(),
                   [](const auto& a, const auto& b) { return number(*a.second, "step_id") < number(*b.second, "step_id"); });
  const Value empty = Value::Text("");
  for (auto [j, s] : steps) {
    Value proxy = Value::Null();
    // A step keeps its proxy by name. The row shows the proxy's stored spelling, or "" if that
    // proxy is gone.
    if (const Json* p = findByName(section(agent, "proxies"), text(*s, "proxy"), names)) proxy = member(*p, "name");
    rs.Add({member(*j, "name"), Value::Int(number(*s, "step_id")), coalesce(member(*s, "step_name"), empty),
            coalesce(member(*s, "subsystem"), empty), coalesce(member(*s, "command"), empty),
            coalesce(member(*s, "database_name"), empty), coalesce(proxy, empty), Value::Int(number(*s, "flags")),
            Value::Int(number(*s, "on_success_action")), Value::Int(number(*s, "on_fail_action")),
            Value::Int(number(*s, "retry_attempts")), Value::Int(number(*s, "retry_interval"))});
  }
  return rs;
}

ResultSet ScheduleRows(const Json& agent, const std::optional<std::string>& job, const LoginExists& login_exists,
                       const Collation& names) {
  // These members become the integer columns, in this order. date_modified is read from the
  // schedule but its column is headed modified_date.
  static const char* ints[] = {"freq_type",         "freq_interval",   "freq_subday_type",  "freq_subday_interval",
                               "active_start_date", "active_end_date", "active_start_time", "active_end_time",
                               "freq_recurrence_factor", "date_modified"};
  std::vector<Column> cols = {Column::NVarChar("job_name"), Column::Int("schedule_id"),
                              Column::NVarChar("schedule_name"), Column::NVarChar("owner")};
  for (const char* c : ints) cols.push_back(Column::Int(std::string_view(c) == "date_modified" ? "modified_date" : c));
  ResultSet rs(std::move(cols));
  std::vector<std::pair<const Json*, const Json*>> schedules;  // job, schedule
  for (const Json* j : jobsNamed(agent, job, names)) {
    for (const Json* s : jobSchedules(agent, *j)) schedules.emplace_back(j, s);
  }
  // A schedule shared by two jobs gives one row per job. The stable sort keeps those rows in job
  // order.
  std::stable_sort(schedules.begin(), schedules.end(), [](const auto& a, const auto& b) {
    return number(*a.second, "schedule_id") < number(*b.second, "schedule_id");
  });
  for (auto [j, s] : schedules) {
    // The schedule name is not coalesced, so a schedule without a name shows NULL, while a missing
    // owner shows "".
    Row row = {member(*j, "name"), Value::Int(number(*s, "schedule_id")), member(*s, "name"),
               coalesce(ownerName(*s, login_exists), Value::Text(""))};
    for (const char* c : ints) row.push_back(Value::Int(number(*s, c)));
    rs.Add(std::move(row));
  }
  return rs;
}

// An unknown job gives a count of 0, not an error. An id the job lists twice counts twice.
ResultSet ScheduleCount(const Json& agent, std::string_view job, const Collation& names) {
  ResultSet rs({Column::Int("schedules")});
  const Json* j = findJob(agent, job, names);
  rs.Add({Value::Int(j == nullptr ? 0 : static_cast<std::int64_t>(jobSchedules(agent, *j).size()))});
  return rs;
}

// Counts the jobs whose schedules list holds the id, whether or not a schedule with that id
// exists. A job listing it twice adds 2.
ResultSet ScheduleJobCount(const Json& agent, std::int64_t schedule_id) {
  ResultSet rs({Column::Int("schedules")});
  std::int64_t jobs = 0;
  for (const auto& j : section(agent, "jobs"))
    for (const auto& v : j.value("schedules", Json::array()))
      if (Value::FromJSON(v).AsInt() == schedule_id) ++jobs;
  rs.Add({Value::Int(jobs)});
  return rs;
}

// The alert's job is looked up by name and shown in its stored spelling, or "" once that job is
// gone. A missing message_id or severity shows 0.
ResultSet AlertRow(const Json& agent, const std::optional<std::string>& alert, const Collation& names) {
  ResultSet rs({Column::Int("id"), Column::NVarChar("name"), Column::Int("message_id"), Column::Int("severity"),
                Column::TinyInt("enabled"), Column::Int("delay_between_responses"),
                Column::NVarChar("notification_message", 512), Column::Int("include_event_description"),
                Column::NVarChar("database_name", 512), Column::NVarChar("event_description_keyword", 100),
                Column::NVarChar("job_name")});
  for (const Json* a : named(section(agent, "alerts"), alert, names)) {
    Value job = Value::Null();
    if (const Json* j = findJob(agent, text(*a, "job"), names)) job = member(*j, "name");
    Value include = member(*a, "include_event_description");
    // Only bit 0 is kept, so a stored 5 shows as 1 and a stored 4 as 0.
    if (!include.IsNull()) include = Value::Int(include.AsInt() & 1);
    const Value empty = Value::Text("");
    rs.Add({Value::Int(number(*a, "id")), member(*a, "name"), coalesce(member(*a, "message_id"), Value::Int(0)),
            coalesce(member(*a, "severity"), Value::Int(0)), Value::Int(number(*a, "enabled")),
            Value::Int(number(*a, "delay_between_responses")), coalesce(member(*a, "notification_message"), empty),
            coalesce(include, Value::Int(0)), coalesce(member(*a, "database_name"), empty),
            coalesce(member(*a, "event_description_keyword"), empty), coalesce(job, empty)});
  }
  return rs;
}

// The alert_name column appears only when every alert is read. A read of one alert returns just
// the operator names.
ResultSet EmailOperatorRows(const Json& agent, const std::optional<std::string>& alert, const Collation& names) {
  std::vector<Column> cols;
  if (!alert) cols.push_back(Column::NVarChar("alert_name"));
  cols.push_back(Column::NVarChar("name"));
  ResultSet rs(std::move(cols));
  for (const Json* a : named(section(agent, "alerts"), alert, names)) {
    if (!a->contains("notifications")) continue;
    for (const auto& n : (*a)["notifications"]) {
      // Only notifications with bit 0 of method set count. Method 3 is included and method 2 is
      // skipped.
      if ((number(n, "method") & 1) != 1) continue;
      // A notification whose operator no longer exists yields no row.
      const Json* o = findByName(section(agent, "operators"), text(n, "operator"), names);
      if (o == nullptr) continue;
      Row row;
      if (!alert) row.push_back(member(*a, "name"));
      row.push_back(member(*o, "name"));
      rs.Add(std::move(row));
    }
  }
  return rs;
}

ResultSet PropertiesRow(const Json& agent) {
  // The columns msdb.dbo.sp_get_sqlagent_properties returns, in order.
  static const std::vector<Column> columns = {
      Column::Int("auto_start"),          Column::NVarChar("msx_server_name"),
      Column::Int("sqlagent_type"),       Column::NVarChar("startup_account"),
      Column::Int("sqlserver_restart"),   Column::Int("jobhistory_max_rows"),
      Column::Int("jobhistory_max_rows_per_job"), Column::NVarChar("errorlog_file", 255),
      Column::Int("errorlogging_level"),  Column::NVarChar("error_recipient", 30),
      Column::Int("monitor_autostart"),   Column::NVarChar("local_host_server"),
      Column::Int("job_shutdown_timeout"), Column::VarBinary("cmdexec_account", 512),
      Column::Int("regular_connections"), Column::NVarChar("host_login_name"),
      Column::VarBinary("host_login_password", 512), Column::Int("login_timeout"),
      Column::Int("idle_cpu_percent"),    Column::Int("idle_cpu_duration"),
      Column::Int("oem_errorlog"),        Column::NVarChar("sysadmin_only", 64),
      Column::NVarChar("email_profile", 64), Column::Int("email_save_in_sent_folder"),
      Column::Int("cpu_poller_enabled"),  Column::Int("alert_replace_runtime_tokens")};
  ResultSet rs(columns);
  // A non-object agent or a missing properties member passes an empty object to AddObject.
  auto it = agent.is_object() ? agent.find("properties") : agent.end();
  rs.AddObject(it == agent.end() ? Json::object() : *it);
  return rs;
}

namespace {

// The subsystems a job step may name.
bool knownSubsystem(std::string_view name) {
  // Compared with EqualFold, ignoring case, rather than through the instance's collation.
  for (const char* s : {"ActiveScripting", "CmdExec", "Distribution", "Snapshot", "LogReader", "Merge", "QueueReader",
                        "ANALYSISQUERY", "ANALYSISCOMMAND", "SSIS", "PowerShell", "TSQL"})
    if (base::EqualFold(name, s)) return true;
  return false;
}

}  // namespace

// Steps are kept in the job's steps array. The new step is appended at the end whatever its id, so
// readers must sort by step_id.
std::optional<ServerError> AddJobStep(Json& agent, const ProcCall& call, const Collation& names) {
  std::string name = call.Text("job_name").value_or("");
  Json* job = findJob(agent, name, names);
  if (job == nullptr) return missingJob(name);
  // operator[] creates the steps member, so this runs before any refusal below.
  Json& steps = (*job)["steps"];
  if (!steps.is_array()) steps = Json::array();
  std::int64_t count = static_cast<std::int64_t>(steps.size());
  // No @step_id means append. With 3 steps, the default is 4 and valid values are 1..4.
  std::int64_t id = call.Number("step_id").value_or(count + 1);
  if (id < 1 || id > count + 1) {
    return ServerError{14266, base::Sprintf("The specified '@step_id' is invalid (valid values are: 1..%d).", count + 1)};
  }
  std::string step_name = call.Text("step_name").value_or("");
  // Duplicate step names are detected with the instance's collation, not by exact bytes.
  for (const auto& s : steps) {
    if (sameName(member(s, "step_name"), step_name, names)) {
      return ServerError{14261, base::Sprintf("The specified @step_name ('%s') already exists.", step_name)};
    }
  }
  Json step = Json::object();
  step["step_id"] = id;
  step["step_name"] = step_name;
  std::string subsystem = call.Text("subsystem").value_or("TSQL");
  if (!knownSubsystem(subsystem))
    return ServerError{14234, "The specified '@subsystem' is invalid (valid values are returned by "
                              "sp_enum_sqlagent_subsystems)."};
  step["subsystem"] = subsystem;
  // The database defaults to master only for TSQL steps. Other subsystems keep no database_name
  // unless one is given.
  if (auto c = call.Text("command")) step["command"] = *c;
  if (auto d = call.Text("database_name")) {
    step["database_name"] = *d;
  } else if (base::EqualFold(subsystem, "TSQL")) {
    step["database_name"] = "master";
  }
  // The proxy must already exist, and no proxy is accepted for a TSQL step. Only the given name is
  // stored.
  if (auto p = call.Text("proxy_name")) {
    const Json* proxy = findByName(section(agent, "proxies"), *p, names);
    if (proxy == nullptr) return ServerError{14262, base::Sprintf("The specified @proxy_name ('%s') does not exist.", *p)};
    if (base::EqualFold(subsystem, "TSQL"))
      return ServerError{14517, "A proxy account is not allowed for a Transact-SQL subsystem."};
    step["proxy"] = *p;
  }
  // Defaults when not passed: on_success_action 1 and on_fail_action 2. Flags and the retry values
  // default to 0.
  step["flags"] = call.Number("flags").value_or(0);
  step["on_success_action"] = call.Number("on_success_action").value_or(1);
  step["on_fail_action"] = call.Number("on_fail_action").value_or(2);
  step["retry_attempts"] = call.Number("retry_attempts").value_or(0);
  step["retry_interval"] = call.Number("retry_interval").value_or(0);
  if (auto err = CheckStep(step)) return err;
  // The shift comes after every check, so a refused call leaves the existing ids as they were.
  // Inserting id 2 among steps 1, 2, 3 renumbers them 1, 3, 4.
  for (auto& s : steps) {
    if (number(s, "step_id") >= id) s["step_id"] = number(s, "step_id") + 1;
  }
  steps.push_back(std::move(step));
  return std::nullopt;
}

std::optional<ServerError> AddJobSchedule(Json& agent, const ProcCall& call, std::string_view login,
                                          const Collation& names) {
  // The section is made first: adding a member to the state object may
  // move its other members, the jobs among them.
  Json& schedules = mutableSection(agent, "schedules");
  // The job pointer taken here stays valid below, because the only array that grows after this is
  // schedules, which already exists.
  std::string name = call.Text("job_name").value_or("");
  Json* job = findJob(agent, name, names);
  if (job == nullptr) return missingJob(name);
  std::int64_t id = 0;
  // The new id is one past the largest stored id. Ids 1 and 4 give 5, and an empty section gives
  // 1.
  for (const auto& s : schedules) id = std::max(id, number(s, "schedule_id"));
  ++id;
  Json s = Json::object();
  s["schedule_id"] = id;
  s["name"] = call.Text("name").value_or("");
  // The schedule is owned by the login making the call, not by an argument.
  s["owner"] = std::string(login);
  s["freq_type"] = call.Number("freq_type").value_or(1);
  s["freq_interval"] = call.Number("freq_interval").value_or(0);
  s["freq_subday_type"] = call.Number("freq_subday_type").value_or(0);
  s["freq_subday_interval"] = call.Number("freq_subday_interval").value_or(0);
  s["freq_recurrence_factor"] = call.Number("freq_recurrence_factor").value_or(0);
  // No start date is today; a weekly or monthly schedule given a day in
  // the past starts today instead.
  std::int64_t start = call.Number("active_start_date").value_or(today(agent));
  // The date is checked as passed, before any move to today below.
  if (!agentDate(start)) return badDate("@active_start_date");
  std::int64_t type = s["freq_type"].get<std::int64_t>();
  // Freq types 8, 16 and 32 with a start date in the past start today. For example, 20200101
  // becomes today's date.
  if ((type == 8 || type == 16 || type == 32) && start < today(agent)) start = today(agent);
  s["active_start_date"] = start;
  // A new schedule's created and modified dates are both today.
  s["date_created"] = s["date_modified"] = today(agent);
  s["active_end_date"] = call.Number("active_end_date").value_or(99991231);
  s["active_start_time"] = call.Number("active_start_time").value_or(0);
  s["active_end_time"] = call.Number("active_end_time").value_or(235959);
  // CheckSchedule runs before the push, so a refused schedule is neither stored nor attached.
  if (auto err = CheckSchedule(s)) return err;
  schedules.push_back(std::move(s));
  // The id is attached only after the schedule is stored, and the job's list is created if
  // missing.
  Json& ids = (*job)["schedules"];
  if (!ids.is_array()) ids = Json::array();
  ids.push_back(id);
  return std::nullopt;
}

namespace {

// The step of the call's @job_name and @step_id, or the server's error.
std::optional<ServerError> findStep(Json& agent, const ProcCall& call, Json*& job, Json*& step, const Collation& names) {
  // Returns the job and step through its reference parameters. job is already set when the step
  // lookup fails.
  std::string name = call.Text("job_name").value_or("");
  job = findJob(agent, name, names);
  if (job == nullptr) return missingJob(name);
  Json& steps = (*job)["steps"];
  if (!steps.is_array()) steps = Json::array();
  // A missing @step_id is taken as 0 and matches only a step stored with id 0.
  std::int64_t id = call.Number("step_id").value_or(0);
  for (auto& st : steps)
    if (number(st, "step_id") == id) {
      step = &st;
      return std::nullopt;
    }
  return ServerError{14262, base::Sprintf("The specified @step_id ('%d') does not exist.", id)};
}

// Goes through mutableSection, so even a lookup creates the schedules section.
Json* findSchedule(Json& agent, std::int64_t id) {
  for (auto& sc : mutableSection(agent, "schedules"))
    if (number(sc, "schedule_id") == id) return &sc;
  return nullptr;
}

}  // namespace

// Changes are applied to a copy, which is written back only once every check passes. Step id and
// proxy cannot be changed here.
std::optional<ServerError> UpdateJobStep(Json& agent, const ProcCall& call, const Collation& names) {
  Json* job = nullptr;
  Json* step = nullptr;
  if (auto err = findStep(agent, call, job, step, names)) return err;
  Json changed = *step;
  for (const char* p : {"step_name", "subsystem", "command", "database_name"})
    if (auto t = call.Text(p)) changed[p] = *t;
  for (const char* p : {"flags", "on_success_action", "on_fail_action", "retry_attempts", "retry_interval"})
    if (auto n = call.Number(p)) changed[p] = *n;
  // The resulting values are checked, not just the ones passed. An update of any field is refused
  // while the step holds an action outside 1..4.
  for (const char* p : {"on_success_action", "on_fail_action"}) {
    std::int64_t v = number(changed, p);
    if (v < 1 || v > 4)
      return ServerError{14266, base::Sprintf("The specified '@%s' is invalid (valid values are: 1, 2, 3, 4).", p)};
  }
  if (auto err = CheckStep(changed)) return err;
  *step = std::move(changed);
  return std::nullopt;
}

// Removes one step and closes the gap in the ids. Steps 1, 2, 3 with 2 deleted become 1, 2.
std::optional<ServerError> DeleteJobStep(Json& agent, const ProcCall& call, const Collation& names) {
  // Step 0 is every step of the job.
  if (call.Number("step_id") == std::optional<std::int64_t>(0)) {
    std::string name = call.Text("job_name").value_or("");
    Json* all = findJob(agent, name, names);
    if (all == nullptr) return missingJob(name);
    (*all)["steps"] = Json::array();
    return std::nullopt;
  }
  Json* job = nullptr;
  Json* step = nullptr;
  if (auto err = findStep(agent, call, job, step, names)) return err;
  std::int64_t id = number(*step, "step_id");
  Json& steps = (*job)["steps"];
  // Erases by address, so exactly the element findStep found is removed even if another step has
  // the same id.
  for (auto it = steps.begin(); it != steps.end(); ++it)
    if (&*it == step) {
      steps.erase(it);
      break;
    }
  for (auto& st : steps)
    if (number(st, "step_id") > id) st["step_id"] = number(st, "step_id") - 1;
  return std::nullopt;
}

// Finds the schedule by id, not by name. It sets date_modified to today even when no other
// argument is given.
std::optional<ServerError> UpdateSchedule(Json& agent, const ProcCall& call) {
  std::int64_t id = call.Number("schedule_id").value_or(0);
  Json* sc = findSchedule(agent, id);
  if (sc == nullptr) return ServerError{14262, base::Sprintf("The specified @schedule_id ('%d') does not exist.", id)};
  // The date is checked only when it is passed. Unlike AddJobSchedule, a weekly or monthly start
  // in the past is not moved to today.
  if (auto d = call.Number("active_start_date"); d && !agentDate(*d)) return badDate("@active_start_date");
  Json changed = *sc;
  changed["date_modified"] = today(agent);
  if (auto n = call.Text("new_name")) changed["name"] = *n;
  for (const char* p : {"freq_type", "freq_interval", "freq_subday_type", "freq_subday_interval",
                        "freq_recurrence_factor", "active_start_date", "active_end_date", "active_start_time",
                        "active_end_time"})
    if (auto n = call.Number(p)) changed[p] = *n;
  if (auto err = CheckSchedule(changed)) return err;
  *sc = std::move(changed);
  return std::nullopt;
}

std::optional<ServerError> DetachSchedule(Json& agent, const ProcCall& call, const Collation& names) {
  // The section is made before the job lookup, so the job pointer survives any change to the agent
  // object.
  Json& schedules = mutableSection(agent, "schedules");
  std::string name = call.Text("job_name").value_or("");
  Json* job = findJob(agent, name, names);
  if (job == nullptr) return missingJob(name);
  std::int64_t id = call.Number("schedule_id").value_or(0);
  Json& ids = (*job)["schedules"];
  if (!ids.is_array()) ids = Json::array();
  // Only the first matching id is removed from the job's list.
  auto at = std::find_if(ids.begin(), ids.end(), [&](const Json& v) { return Value::FromJSON(v).AsInt() == id; });
  if (at == ids.end())
    return ServerError{14374, base::Sprintf("The specified schedule ('%d') is not attached to job '%s'.", id, name)};
  ids.erase(at);
  // The schedule is deleted only when delete_unused_schedule is exactly 1.
  if (call.Number("delete_unused_schedule").value_or(0) != 1) return std::nullopt;
  // The job's own id was already removed, so only other jobs can keep the schedule alive here.
  for (const auto& j : section(agent, "jobs"))
    for (const auto& v : j.value("schedules", Json::array()))
      if (Value::FromJSON(v).AsInt() == id) return std::nullopt;
  for (auto it = schedules.begin(); it != schedules.end(); ++it)
    if (number(*it, "schedule_id") == id) {
      schedules.erase(it);
      break;
    }
  return std::nullopt;
}

}  // namespace tessaro::sim::msdb
