// Every column the catalog readers map, NULL in the server's answer: an
// instance may leave a value unset (the Agent's history limits, a job's
// description, a login's default database), and the reader reads NULL as
// "not set" instead of failing the whole target. The instance's name is the
// one column a handle cannot do without.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ormo/agent/alert.h"
#include "ormo/agent/job.h"
#include "ormo/agent/properties.h"
#include "ormo/agent/schedule.h"
#include "ormo/agent/step.h"
#include "ormo/configuration.h"
#include "ormo/databases.h"
#include "ormo/dbprincipals.h"
#include "ormo/handle_sim.h"
#include "ormo/linkedservers.h"
#include "ormo/logins.h"
#include "ormo/operators.h"
#include "ormo/permissions.h"
#include "ormo/querystore.h"
#include "ormo/schemas.h"
#include "ormo/serverperms.h"

namespace tessaro::ormo {
namespace {

template <class T>
base::Error errorOf(const base::Result<T>& r) {
  return r ? base::Error() : r.error();
}

// A reader, the state it reads and the columns of the answers it maps.
struct Reader {
  const char* name;
  const char* state;  // under tests/sim/states
  std::vector<const char*> columns;
  std::function<base::Error(const Server&)> read;
  // The error when the name the reader looks the row up by is NULL, for a
  // reader that fails on an object it does not find.
  const char* notFound = nullptr;
};

const std::vector<Reader>& readers() {
  static const std::vector<Reader> all = {
      {"configuration", "catalog.json",
       {"configuration_id", "name", "value", "minimum", "maximum", "value_in_use", "description", "is_dynamic",
        "is_advanced"},
       [](const Server& s) { return GetConfiguration(s, "max degree of parallelism").err; },
       "invalid configuration: 'max degree of parallelism'"},
      {"processors", "catalog.json", {"numa_nodes", "cpu_count"},
       [](const Server& s) {
         auto [c, err] = GetConfiguration(s, "max degree of parallelism");
         return err ? err : errorOf(c.GetDynamicMaxDop());
       }},
      {"database", "catalog.json",
       {"database_id", "name", "owner_name", "owner_sid", "compatibility_level", "is_read_committed_snapshot_on",
        "recovery_model_desc", "page_verify_option_desc", "writable"},
       [](const Server& s) { return GetDatabase(s, "Sales").err; }},
      {"all databases", "catalog.json", {"database_id", "name", "owner_name", "writable"},
       [](const Server& s) { return errorOf(AllDatabases(s)); }},
      {"database user", "catalog.json", {"principal_id", "name", "type", "default_schema_name", "sid", "disabled"},
       [](const Server& s) { return GetDatabaseUser(s, "Sales", "app_reader").err; }},
      {"database role", "catalog.json", {"principal_id", "name", "is_fixed_role", "owner", "database", "exists"},
       [](const Server& s) { return GetDatabaseRole(s, "Sales", "reporting").err; }},
      {"database role member", "catalog.json", {"role_name", "member_name"},
       [](const Server& s) { return errorOf(IsDatabaseRoleMember(s, "Sales", "reporting", "app_reader")); }},
      {"linked server", "catalog.json",
       {"server_id", "name", "product", "provider", "data_source", "catalog", "is_linked", "is_data_access_enabled",
        "query_timeout", "connect_timeout", "is_remote_login_enabled", "is_rpc_out_enabled",
        "is_remote_proc_transaction_promotion_enabled", "is_collation_compatible", "uses_remote_collation",
        "collation_name", "lazy_schema_validation"},
       [](const Server& s) { return GetLinkedServer(s, "REPORTS").err; }},
      {"linked login", "catalog.json",
       {"server_name", "server_id", "local_principal_id", "login", "uses_self_credential", "remote_name"},
       [](const Server& s) { return GetLinkedLogin(s, "REPORTS", "app_reader").err; }},
      {"login", "catalog.json",
       {"principal_id", "name", "type", "is_disabled", "sid", "default_database_name", "is_policy_checked",
        "is_expiration_checked", "password_hash", "connect_granted"},
       [](const Server& s) { return GetLogin(s, "app_reader").err; }},
      {"server permission", "catalog.json", {"principal_id", "name", "permission_name"},
       [](const Server& s) { return errorOf(ServerPermissionExists(s, "app_reader", "VIEW SERVER STATE")); }},
      {"server role member", "catalog.json", {"role_name", "login_name"},
       [](const Server& s) { return errorOf(IsServerRoleMember(s, "SIMDOM\\dba", "sysadmin")); }},
      {"object permission", "catalog.json", {"schema_name", "object_name", "permission_name", "user_name"},
       [](const Server& s) { return errorOf(ObjectPermissionExists(s, "Sales", "dbo", "orders", "app_reader", "SELECT")); }},
      {"query store", "catalog.json", {"desired_state", "desired_state_desc", "max_storage_size_mb"},
       [](const Server& s) { return GetQueryStore(s, "Sales").err; }},
      {"database size", "catalog.json", {"database_name", "log_size_mb", "row_size_mb"},
       [](const Server& s) { return errorOf(GetDBSizeMB(s, "Sales")); }},
      {"schema", "catalog.json", {"schema_id", "name", "owner", "exists"},
       [](const Server& s) { return GetSchema(s, "Sales", "sales").err; }},
      {"object", "catalog.json",
       {"object_id", "database", "schema", "object", "type", "create_date", "modify_date", "is_ms_shipped"},
       [](const Server& s) { return GetObject(s, "Sales", "dbo", "orders").err; }},
      {"operator", "agent.json", {"id", "name", "email_address"},
       [](const Server& s) { return GetAgentOperator(s, "DBA Team").err; }},
      {"agent properties", "agent.json", {"jobhistory_max_rows", "jobhistory_max_rows_per_job"},
       [](const Server& s) { return agent::GetProperties(s).err; }},
      {"alert", "agent.json",
       {"id", "name", "message_id", "severity", "enabled", "delay_between_responses", "notification_message",
        "include_event_description", "database_name", "event_description_keyword", "job_name", "alert_name"},
       [](const Server& s) { return agent::GetAlert(s, "Severity 17").err; }},
      {"job", "agent.json", {"job_id", "name", "description", "enabled", "owner", "notify_level_email", "operator"},
       [](const Server& s) { return agent::GetJobRow(s, "nightly").err; }},
      {"job step", "agent.json",
       {"step_name", "step_id", "job_name", "subsystem", "command", "proxy_name", "database_name", "flags",
        "on_success_action", "on_fail_action", "retry_attempts", "retry_interval"},
       [](const Server& s) { return agent::GetJobStep(s, "nightly", 1).err; }},
      {"job schedule", "agent.json",
       {"schedule_name", "schedule_id", "job_name", "owner", "freq_type", "freq_interval", "freq_subday_type",
        "freq_subday_interval", "freq_recurrence_factor", "active_start_date", "active_end_date", "active_start_time",
        "active_end_time"},
       [](const Server& s) { return agent::GetJobSchedule(s, "nightly").err; }},
      {"schedule count", "agent.json", {"schedules"},
       [](const Server& s) { return errorOf(agent::getScheduleCount(s, "nightly")); }},
  };
  return all;
}

class NullColumns : public testing::HandleSim {
 protected:
  // Starts on the state with the column NULL in every answer from now on.
  void StartWithNull(const char* state, const char* column) {
    Start(LoadState(state));
    sim::Fault f;
    f.text = "{any}";
    f.action = sim::Fault::Action::NullColumn;
    f.column = column;
    sim_->faults().Add(f);
  }
  bool Nulled(const char* column) const {
    for (const auto& e : sim_->journal().Entries())
      if (e.nulled == column) return true;
    return false;
  }
};

TEST_F(NullColumns, EveryReaderReadsANullColumnAsNotSet) {
  for (const Reader& r : readers()) {
    for (const char* column : r.columns) {
      StartWithNull(r.state, column);
      base::Error err = r.read(*server_);
      if (r.notFound && std::string_view(column) == "name") {
        EXPECT_EQ(err.Message(), r.notFound) << r.name;
      } else {
        EXPECT_FALSE(err) << r.name << ", " << column << ": " << err.Message();
      }
      // The column was in an answer the reader read.
      EXPECT_TRUE(Nulled(column)) << r.name << ", " << column;
    }
  }
}

TEST_F(NullColumns, TheInstanceNameCannotBeNull) {
  for (const char* column : {"ComputerName", "InstanceOnly", "OriginalLogin", "DefaultDomain", "SysAdmin",
                             "EditionID", "DBName", "DBOwner", "EngineEdition", "ProductVersion", "InstanceName"}) {
    StartWithNull("catalog.json", column);
    conhelm::Connection c;
    c.FQDN = base::Sprintf("127.0.0.1,%d", sim_->port());
    c.User = "sa";
    c.Password = "Simulat0r!";
    auto h = NewServerCxn(c);
    EXPECT_TRUE(Nulled(column)) << column;
    if (std::string_view(column) == "InstanceName") {
      EXPECT_EQ(h.err.Message(), "db.get: column \"InstanceName\": cannot map NULL onto a text field");
    } else {
      EXPECT_FALSE(h.err) << column << ": " << h.err.Message();
    }
    h.value.Close();
  }
}

}  // namespace
}  // namespace tessaro::ormo
