#pragma once
// A handler runner whose simulator holds SQL Server Agent jobs: helpers to
// put a job into the state and to read the jobs back from it.

#include <string>

#include "vorn/testing/handler_runner.h"

namespace tessaro::vorn::testing {

class JobRunner : public HandlerRunner {
 protected:
  using Json = sim::Json;

  /// The default state with an operator "DBA Team" and the given engine
  /// edition (3 has an Agent, 4 is Express without one).
  static sim::State AgentState(int engine_edition = 3) {
    sim::State st = sim::test::DefaultState();
    st.doc()["properties"]["engine_edition"] = engine_edition;
    st.doc()["agent"]["operators"] = Json::array({Json{{"id", 1}, {"name", "DBA Team"}, {"email_address", "d@x"}}});
    st.doc()["agent"]["schedules"] = Json::array();
    return st;
  }

  /// Adds job name with the given steps and schedules (their full records)
  /// and some rows of history.
  void AddJob(const std::string& name, Json steps = Json::array(), Json schedules = Json::array()) {
    WithState([&](sim::State& s) {
      Json& agent = s.doc()["agent"];
      Json ids = Json::array();
      for (auto& sc : schedules) {
        ids.push_back(sc["schedule_id"]);
        agent["schedules"].push_back(sc);
      }
      agent["jobs"].push_back(Json{{"job_id", "6F9619FF-8B86-D011-B42D-00C04FC96499"},
                                   {"name", name},
                                   {"enabled", 1},
                                   {"description", ""},
                                   {"owner", "sa"},
                                   {"notify_level_email", 0},
                                   {"operator", nullptr},
                                   {"steps", steps},
                                   {"schedules", ids},
                                   {"servers", Json::array({"(local)"})},
                                   {"history_rows", 7}});
    });
  }

  /// A step record as msdb keeps it.
  static Json Step(int id, const std::string& name, const std::string& command = "SELECT 1") {
    return Json{{"step_id", id},          {"step_name", name},         {"subsystem", "TSQL"},
                {"command", command},     {"database_name", "master"}, {"flags", 0},
                {"on_success_action", 1}, {"on_fail_action", 2},       {"retry_attempts", 0},
                {"retry_interval", 0}};
  }

  /// A schedule record as msdb keeps it.
  static Json Schedule(int id, const std::string& name) {
    return Json{{"schedule_id", id},        {"name", name},          {"owner", "sa"},
                {"freq_type", 4},           {"freq_interval", 1},    {"freq_subday_type", 1},
                {"freq_subday_interval", 0}, {"freq_recurrence_factor", 0}, {"active_start_date", 19900101},
                {"active_end_date", 99991231}, {"active_start_time", 0}, {"active_end_time", 235959}};
  }

  /// The job's record in the state (null when there is none).
  Json Job(const std::string& name) {
    Json out;
    WithState([&](sim::State& s) {
      for (const auto& j : s.doc()["agent"]["jobs"])
        if (base::EqualFold(j.value("name", ""), name)) out = j;
    });
    return out;
  }

  /// The schedules of the state.
  Json Schedules() {
    Json out;
    WithState([&](sim::State& s) { out = s.doc()["agent"]["schedules"]; });
    return out;
  }
};

}  // namespace tessaro::vorn::testing
