// Changes to the SQL Server Agent through its msdb procedures, called as
// T-SQL text: sp_set_sqlagent_properties; sp_add_operator,
// sp_update_operator, sp_delete_operator; sp_add_alert, sp_update_alert,
// sp_add_notification, sp_delete_notification, sp_delete_alert; sp_add_job,
// sp_add_jobserver, sp_update_job and sp_delete_job. Each has the server's
// defaults (a new alert enabled with its description in e-mail, a new job
// enabled, owned by the caller and described "No description available.")
// and its errors for a missing (14262) or existing (14261) name.
//
// A procedure named without msdb is found only when msdb is the current
// database (error 2812 elsewhere), as on a server. Jobs may carry
// history_rows, their rows of job history, which go with the job.

#include <tuple>

#include "base/format.h"
#include "base/utf8.h"
#include "sim/model/agent_limits.h"
#include "sim/model/catalog.h"
#include "sim/model/proccall.h"
#include "sim/registry.h"

namespace tessaro::sim {
namespace {

struct Failure {
  int number;
  std::string message;
};
using Result = std::optional<Failure>;

// A managed instance's refusal of an Agent feature it does not have, in
// the words of its message catalog.
Failure notOnManagedInstance(std::string_view feature) {
  return Failure{41914, base::Sprintf("SQL Server Agent feature %s is not supported in SQL Database Managed Instance. "
                                      "Review the documentation for supported options.",
                                      feature)};
}

// A refusal of the argument checks as this file's result.
Result refused(const std::optional<msdb::ServerError>& err) {
  if (!err) return std::nullopt;
  return Failure{err->number, err->message};
}

Failure missing(std::string_view param, std::string_view name) {
  return {14262, base::Sprintf("The specified %s ('%s') does not exist.", param, name)};
}

Failure exists(std::string_view param, std::string_view name) {
  return {14261, base::Sprintf("The specified %s ('%s') already exists.", param, name)};
}

// The agent's list of that kind, made when absent. Every list is made
// before one is handed out: adding a member moves the others.
Json& list(State& state, const char* key) {
  Json& agent = state.Section("agent");
  for (const char* k : {"operators", "alerts", "jobs", "schedules", "properties"})
    if (!agent.contains(k)) agent[k] = std::string_view(k) == "properties" ? Json::object() : Json::array();
  return agent[key];
}

int64_t nextID(const Json& items, const char* key) {
  int64_t id = 0;
  for (const auto& i : items) id = std::max(id, i.value(key, int64_t{0}));
  return id + 1;
}

// Arguments as the procedures take them.
struct Args {
  const ProcCall& call;
  std::optional<std::string> Text(const char* p) const {
    const ProcValue* v = call.Arg(p, SIZE_MAX);
    if (!v || v->kind == ProcValue::Kind::Null) return std::nullopt;
    return v->kind == ProcValue::Kind::Number ? std::to_string(v->number) : v->text;
  }
  std::optional<int64_t> Number(const char* p) const {
    const ProcValue* v = call.Arg(p, SIZE_MAX);
    if (!v || v->kind == ProcValue::Kind::Null) return std::nullopt;
    if (v->kind == ProcValue::Kind::Number) return v->number;
    try {
      return std::stoll(v->text);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
};

Result setProperties(State& state, const Args& a, const Session&) {
  // A managed instance's Agent settings are read-only.
  if (catalog::ManagedInstance(state))
    return notOnManagedInstance("sp_set_sqlagent_properties");
  Json& props = list(state, "properties");
  Json changed = props;
  for (const char* p : {"jobhistory_max_rows", "jobhistory_max_rows_per_job"})
    if (auto n = a.Number(p)) changed[p] = *n;
  if (auto f = refused(msdb::CheckProperties(changed, a.Number("jobhistory_max_rows_per_job").has_value()))) return f;
  props = std::move(changed);
  return std::nullopt;
}

Result addOperator(State& state, const Args& a, const Session&) {
  Json& ops = list(state, "operators");
  std::string name = a.Text("name").value_or("");
  if (auto f = refused(msdb::CheckName("@name", name))) return f;
  if (state.Find(ops, name)) return exists("@name", name);
  Json op{{"id", nextID(ops, "id")}, {"name", name}, {"enabled", a.Number("enabled").value_or(1)}};
  op["email_address"] = a.Text("email_address") ? Json(*a.Text("email_address")) : Json(nullptr);
  ops.push_back(std::move(op));
  return std::nullopt;
}

Result updateOperator(State& state, const Args& a, const Session&) {
  std::string name = a.Text("name").value_or("");
  Json* op = state.Find(list(state, "operators"), name);
  if (!op) return missing("@name", name);
  if (auto e = a.Text("email_address")) (*op)["email_address"] = *e;
  if (auto n = a.Number("enabled")) (*op)["enabled"] = *n;
  return std::nullopt;
}

// Erases the element p points to from array.
void erase(Json& array, const Json* p) {
  for (auto it = array.begin(); it != array.end(); ++it) {
    if (&*it == p) {
      array.erase(it);
      return;
    }
  }
}

Result deleteOperator(State& state, const Args& a, const Session&) {
  std::string name = a.Text("name").value_or("");
  Json& ops = list(state, "operators");
  Json* op = state.Find(ops, name);
  if (!op) return missing("@name", name);
  std::string canonical = catalog::Text(*op, "name");
  for (auto& alert : list(state, "alerts")) {
    Json& notes = catalog::Array(alert, "notifications");
    for (auto it = notes.begin(); it != notes.end();)
      it = catalog::Same(state, catalog::Text(*it, "operator"), canonical) ? notes.erase(it) : it + 1;
  }
  for (auto& job : list(state, "jobs")) {
    if (!catalog::Same(state, catalog::Text(job, "operator"), canonical)) continue;
    job["operator"] = nullptr;
    job["notify_level_email"] = 0;
  }
  erase(ops, op);
  return std::nullopt;
}

// The job of that name, canonical, or a failure; "" clears.
Result jobName(State& state, const Args& a, std::optional<std::string>& job) {
  job = a.Text("job_name");
  if (!job || job->empty()) return std::nullopt;
  const Json* j = state.Find(list(state, "jobs"), *job);
  if (!j) return missing("@job_name", *job);
  job = catalog::Text(*j, "name");
  return std::nullopt;
}

// The alert that watches the same condition as alert (the same message id
// or severity, database and keyword), other than itself; null when none.
const Json* sameCondition(State& state, const Json& alert) {
  auto key = [](const Json& a) {
    auto num = [&](const char* k) {
      auto it = a.find(k);
      return it != a.end() && it->is_number_integer() ? it->get<int64_t>() : int64_t{0};
    };
    return std::make_tuple(num("message_id"), num("severity"), catalog::Text(a, "database_name"),
                           catalog::Text(a, "event_description_keyword"));
  };
  for (const auto& other : list(state, "alerts")) {
    if (catalog::Same(state, catalog::Text(other, "name"), catalog::Text(alert, "name"))) continue;
    auto [m1, s1, d1, k1] = key(other);
    auto [m2, s2, d2, k2] = key(alert);
    if (m1 == m2 && s1 == s2 && catalog::Same(state, d1, d2) && k1 == k2) return &other;
  }
  return nullptr;
}

// The alert's job, when it names one, must have a target server and steps.
Result alertJob(State& state, const Json& alert) {
  std::string name = catalog::Text(alert, "job");
  if (name.empty()) return std::nullopt;
  const Json* job = state.Find(list(state, "jobs"), name);
  if (!job) return std::nullopt;
  if (job->value("servers", Json::array()).empty())
    return Failure{14527, base::Sprintf("Job '%s' cannot be used by an alert. It should first be associated with a "
                                        "server by calling sp_add_jobserver.",
                                        name)};
  if (job->value("steps", Json::array()).empty())
    return Failure{14528, base::Sprintf("Job '%s' has no steps defined.", name)};
  return std::nullopt;
}

// Applies the settable members of sp_add_alert and sp_update_alert.
Result alertMembers(State& state, const Args& a, Json& alert) {
  for (const char* p : {"message_id", "severity", "enabled", "delay_between_responses"})
    if (auto n = a.Number(p)) alert[p] = *n;
  if (auto n = a.Number("include_event_description_in")) alert["include_event_description"] = *n;
  for (const char* p : {"notification_message", "database_name", "event_description_keyword"})
    if (auto t = a.Text(p)) alert[p] = *t;
  std::optional<std::string> job;
  if (auto f = jobName(state, a, job)) return f;
  if (job) alert["job"] = job->empty() ? Json(nullptr) : Json(*job);
  // A member the state leaves null reads as 0, as the catalog's COALESCE does.
  auto member = [&](const char* key) {
    auto it = alert.find(key);
    return it != alert.end() && it->is_number_integer() ? it->get<int64_t>() : int64_t{0};
  };
  int64_t message = member("message_id"), severity = member("severity");
  if ((message != 0) == (severity != 0))
    return Failure{14500, "Supply either a non-zero message ID, non-zero severity, non-null performance condition, "
                          "or non-null WMI namespace and query."};
  if (severity < 0 || severity > 25)
    return Failure{14266, "The specified '@severity' is invalid (valid values are: 0..25)."};
  if (auto f = refused(msdb::CheckAlert(alert))) return f;
  if (const Json* other = sameCondition(state, alert))
    return Failure{14501, base::Sprintf("An alert ('%s') has already been defined on this condition.",
                                        catalog::Text(*other, "name"))};
  return job && !job->empty() ? alertJob(state, alert) : std::nullopt;
}

Result addAlert(State& state, const Args& a, const Session&) {
  // A managed instance's Agent takes no alerts.
  if (catalog::ManagedInstance(state)) return notOnManagedInstance("Alerts");
  Json& alerts = list(state, "alerts");
  std::string name = a.Text("name").value_or("");
  if (state.Find(alerts, name)) return exists("@name", name);
  Json alert{{"id", nextID(alerts, "id")}, {"name", name},          {"message_id", 0},
             {"severity", 0},              {"enabled", 1},          {"delay_between_responses", 0},
             {"include_event_description", 5}, {"notifications", Json::array()}};
  if (auto f = alertMembers(state, a, alert)) return f;
  list(state, "alerts").push_back(std::move(alert));
  return std::nullopt;
}

// Applies members to a copy of the named item, which takes the copy only
// when nothing was refused.
Result update(State& state, const Args& a, const char* kind, const char* param,
              Result (*members)(State&, const Args&, Json&)) {
  std::string name = a.Text(param).value_or("");
  Json* item = state.Find(list(state, kind), name);
  if (!item) return missing(std::string("@") + param, name);
  Json changed = *item;
  if (auto f = members(state, a, changed)) return f;
  *item = std::move(changed);
  return std::nullopt;
}

Result updateAlert(State& state, const Args& a, const Session&) {
  return update(state, a, "alerts", "name", alertMembers);
}

// The alert and operator of a notification call, or a failure.
Result notification(State& state, const Args& a, Json*& alert, std::string& op) {
  std::string name = a.Text("alert_name").value_or("");
  alert = state.Find(list(state, "alerts"), name);
  if (!alert) return missing("@alert_name", name);
  op = a.Text("operator_name").value_or("");
  const Json* o = state.Find(list(state, "operators"), op);
  if (!o) return missing("@operator_name", op);
  op = catalog::Text(*o, "name");
  return std::nullopt;
}

Result addNotification(State& state, const Args& a, const Session&) {
  Json* alert = nullptr;
  std::string op;
  if (auto f = notification(state, a, alert, op)) return f;
  int64_t method = a.Number("notification_method").value_or(1);
  const Json* o = state.Find(list(state, "operators"), op);
  if (o->value("enabled", 1) == 0)
    return Failure{14601, base::Sprintf("Operator '%s' is not enabled and therefore cannot be notified.", op)};
  if ((method & 1) != 0 && catalog::Text(*o, "email_address").empty())
    return Failure{14602, base::Sprintf("Operator '%s' does not have an e-mail address specified.", op)};
  // The pair is one row whose method is a mask: a second add for it, by
  // any method, is not documented and refused as the row exists.
  Json& notes = catalog::Array(*alert, "notifications");
  for (auto& n : notes)
    if (catalog::Same(state, catalog::Text(n, "operator"), op)) return exists("@operator_name", op);
  notes.push_back(Json{{"operator", op}, {"method", method}});
  return std::nullopt;
}

Result deleteNotification(State& state, const Args& a, const Session&) {
  Json* alert = nullptr;
  std::string op;
  if (auto f = notification(state, a, alert, op)) return f;
  Json& notes = catalog::Array(*alert, "notifications");
  for (auto it = notes.begin(); it != notes.end();)
    it = catalog::Same(state, catalog::Text(*it, "operator"), op) ? notes.erase(it) : it + 1;
  return std::nullopt;
}

Result deleteAlert(State& state, const Args& a, const Session&) {
  std::string name = a.Text("name").value_or("");
  Json& alerts = list(state, "alerts");
  Json* alert = state.Find(alerts, name);
  if (!alert) return missing("@name", name);
  erase(alerts, alert);
  return std::nullopt;
}

// Applies the owner, notification and flags of sp_add_job and sp_update_job.
Result jobMembers(State& state, const Args& a, Json& job) {
  if (auto owner = a.Text("owner_login_name")) {
    const Json* login = state.FindLogin(*owner);
    if (!login) return missing("@owner_login_name", *owner);
    job["owner"] = catalog::Text(*login, "name");
  }
  if (auto op = a.Text("notify_email_operator_name")) {
    if (op->empty()) {
      job["operator"] = nullptr;
    } else {
      const Json* o = state.Find(list(state, "operators"), *op);
      if (!o) return missing("@operator_name", *op);
      job["operator"] = catalog::Text(*o, "name");
    }
  }
  for (const char* p : {"enabled", "notify_level_email"})
    if (auto n = a.Number(p)) job[p] = *n;
  if (auto d = a.Text("description")) job["description"] = *d;
  int64_t level = job.value("notify_level_email", int64_t{0});
  if (level < 0 || level > 3)
    return Failure{14266, "The specified '@notify_level_email' is invalid (valid values are: 0, 1, 2, 3)."};
  return std::nullopt;
}

Result addJob(State& state, const Args& a, const Session& session) {
  Json& jobs = list(state, "jobs");
  std::string name = a.Text("job_name").value_or("");
  if (auto f = refused(msdb::CheckName("@job_name", name))) return f;
  if (state.Find(jobs, name)) return exists("@job_name", name);
  uint32_t n = static_cast<uint32_t>(jobs.size()) + 1;
  for (const auto& j : jobs) n = std::max(n, static_cast<uint32_t>(j.value("_seq", 0)) + 1);
  Json job{{"job_id", base::Sprintf("5A51%04X-0000-4000-8000-%012X", n & 0xffff, n)},
           {"_seq", n},
           {"name", name},
           {"enabled", 1},
           {"description", "No description available."},
           {"owner", session.login},
           {"notify_level_email", 0},
           {"operator", nullptr},
           {"steps", Json::array()},
           {"schedules", Json::array()},
           {"servers", Json::array()}};
  if (auto f = jobMembers(state, a, job)) return f;
  list(state, "jobs").push_back(std::move(job));
  return std::nullopt;
}

Result addJobServer(State& state, const Args& a, const Session&) {
  std::string name = a.Text("job_name").value_or("");
  Json* job = state.Find(list(state, "jobs"), name);
  if (!job) return missing("@job_name", name);
  std::string server = a.Text("server_name").value_or("(local)");
  Json& servers = catalog::Array(*job, "servers");
  if (!servers.empty())
    return Failure{14269, base::Sprintf("Job '%s' is already targeted at server '%s'.", catalog::Text(*job, "name"),
                                        servers[0].get<std::string>())};
  servers.push_back(server);
  return std::nullopt;
}

Result updateJob(State& state, const Args& a, const Session&) {
  return update(state, a, "jobs", "job_name", jobMembers);
}

Result deleteJob(State& state, const Args& a, const Session&) {
  std::string name = a.Text("job_name").value_or("");
  Json& jobs = list(state, "jobs");
  Json* job = state.Find(jobs, name);
  if (!job) return missing("@job_name", name);
  std::string canonical = catalog::Text(*job, "name");
  Json ids = job->value("schedules", Json::array());
  erase(jobs, job);
  // Schedules no other job uses go with it, unless told to stay.
  if (a.Number("delete_unused_schedule").value_or(1) == 1) {
    Json& schedules = list(state, "schedules");
    for (auto it = schedules.begin(); it != schedules.end();) {
      int64_t id = it->value("schedule_id", int64_t{0});
      bool mine = std::find(ids.begin(), ids.end(), Json(id)) != ids.end(), used = false;
      for (const auto& j : list(state, "jobs"))
        for (const auto& s : j.value("schedules", Json::array())) used = used || s == Json(id);
      it = mine && !used ? schedules.erase(it) : it + 1;
    }
  }
  for (auto& alert : list(state, "alerts"))
    if (catalog::Same(state, catalog::Text(alert, "job"), canonical)) alert["job"] = nullptr;
  return std::nullopt;
}

using Procedure = Result (*)(State&, const Args&, const Session&);

// Registers a procedure called as text, with or without EXEC, named
// alone, by dbo. or by msdb.dbo. (bracketed or not).
void procedure(Registry& r, const std::string& name, Procedure fn) {
  Handler h = [fn](Call& c) {
    auto call = ParseProcCall(c.text);
    if (!call) {
      c.reply.Error(102, "Incorrect syntax in the arguments of the procedure call.");
      return;
    }
    std::string called = base::Lower(call->name);
    bool qualified = called.starts_with("msdb.") || called.starts_with("[msdb].");
    if (!qualified && !catalog::Same(c.state, c.session.database, "msdb")) {
      c.reply.Error(2812, base::Sprintf("Could not find stored procedure '%s'.", call->name));
      return;
    }
    Result f = refused(msdb::IntArguments(*call));
    if (!f) f = fn(c.state, Args{*call}, c.session);
    if (f) {
      c.reply.Error(f->number, f->message);
      return;
    }
    c.reply.Count(0);
  };
  for (const char* exec : {"", "EXEC ", "EXECUTE "})
    for (const char* prefix : {"", "dbo.", "msdb.dbo.", "[msdb].[dbo]."}) {
      std::string proc = std::string(prefix) + (prefix[0] == '[' ? "[" + name + "]" : name);
      r.Statement("agent." + name.substr(3), std::string(exec) + proc + " {any}", h);
    }
}

void RegisterAgentChanges(Registry& r) {
  procedure(r, "sp_set_sqlagent_properties", setProperties);
  procedure(r, "sp_add_operator", addOperator);
  procedure(r, "sp_update_operator", updateOperator);
  procedure(r, "sp_delete_operator", deleteOperator);
  procedure(r, "sp_add_alert", addAlert);
  procedure(r, "sp_update_alert", updateAlert);
  procedure(r, "sp_add_notification", addNotification);
  procedure(r, "sp_delete_notification", deleteNotification);
  procedure(r, "sp_delete_alert", deleteAlert);
  procedure(r, "sp_add_job", addJob);
  procedure(r, "sp_add_jobserver", addJobServer);
  procedure(r, "sp_update_job", updateJob);
  procedure(r, "sp_delete_job", deleteJob);
}

SIM_RECOGNISERS(RegisterAgentChanges);

}  // namespace
}  // namespace tessaro::sim
