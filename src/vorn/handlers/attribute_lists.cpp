#include "vorn/handlers/attribute_lists.h"

#include <algorithm>
#include <string>

#include "base/format.h"
#include "log/log.h"

namespace tessaro::vorn {

const std::vector<AttributeList>& HandlerAttributeLists() {
  using enum OtherAttributes;
  static const std::vector<AttributeList> lists{
      {"agent", {"max_history", "max_job_history"}, Refused},
      {"agent_alert",
       {"name", "ensure", "message_id", "severity", "enabled", "delay_between_responses", "notification_message",
        "include_event_description", "database", "event_description_keyword", "job_name", "email_operators"},
       Refused},
      {"agent_job", {"job", "enabled", "owner", "notify_on", "operator"}, Refused},
      {"agent_job_schedule",
       {"schedule", "job", "interval", "frequency", "start_date", "end_date", "start_time", "end_time", "days",
        "jitter", "jitter_name"},
       Refused},
      {"agent_job_step",
       {"step", "job", "database", "step_id", "command", "capture_output", "on_success", "on_failure", "subsystem",
        "retry_interval", "retry_attempts"},
       Refused},
      {"agent_operator", {"name", "email", "email_address"}, Ignored},
      {"configuration", {"name", "value"}, Ignored},
      {"database", {"database", "name", "owner", "rcsi", "recovery_model", "compatibility_level"}, Refused},
      {"database_permission", {"database", "user", "permission", "schema", "object"}, Ignored},
      {"database_role", {"role", "database", "owner"}, Refused},
      {"database_role_member", {"database", "user", "role"}, Refused},
      {"database_user", {"user", "database", "default_schema", "login", "disabled"}, Refused},
      {"linked_login", {"server", "login", "use_self", "remote_login", "tessaro_credential"}, Refused},
      {"linked_server",
       {"name", "product", "provider", "data_source", "catalog", "database", "data_access", "connect_timeout",
        "query_timeout", "rpc", "rpc_out", "msdtc", "collation_compatible", "use_remote_collation",
        "lazy_schema_validation", "collation_name"},
       Refused},
      {"login",
       {"login", "name", "disabled", "tessaro_credential", "sid", "default_database", "check_policy",
        "check_expiration"},
       Refused},
      {"object_permission", {"database", "schema", "object", "user", "permission"}, Ignored},
      {"query_store", {"database", "enabled", "size_map", "size_mb"}, Refused},
      {"schema", {"schema", "database", "owner"}, Refused},
      {"schema_permission", {"database", "schema", "user", "permission"}, Ignored},
      {"server_permission", {"login", "permission", "login_name"}, Refused},
      {"server_role_member", {"login", "role", "login_name", "role_name"}, Refused},
      {"sql_script", {"test_query", "script_file", "script", "file", "database", "expected_rows"}, ScriptVariables},
  };
  return lists;
}

const AttributeList& HandlerAttributeList(std::string_view type) {
  const auto& lists = HandlerAttributeLists();
  auto it = std::find_if(lists.begin(), lists.end(), [&](const AttributeList& l) { return l.type == type; });
  if (it == lists.end()) log::Fatal("no attribute list for resource type ", type);
  return *it;
}

base::Error RefuseOtherAttributes(const ResourceBlock& rb, std::string_view type) {
  const AttributeList& list = HandlerAttributeList(type);
  if (list.others != OtherAttributes::Refused) return {};
  base::Error err = rb.allowedFields(list.names);
  if (!err) return err;
  // The user is told what the type does take, sorted, ensure aside.
  std::vector<std::string_view> known;
  for (std::string_view n : list.names)
    if (n != "ensure") known.push_back(n);
  std::sort(known.begin(), known.end());
  std::string names;
  for (std::string_view n : known) names += (names.empty() ? "" : ", ") + std::string(n);
  return base::Errorf("%s (known attributes: %s; see docs/resources.md)", err.Message(), names);
}

}  // namespace tessaro::vorn
