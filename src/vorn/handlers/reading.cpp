// The readers of each resource type, chosen by type.

#include "vorn/handlers/reading.h"

#include <map>
#include <string_view>

#include "base/format.h"
#include "vorn/handlers/agent_readings.h"
#include "vorn/handlers/attribute_lists.h"
#include "vorn/handlers/object_readings.h"
#include "vorn/handlers/readers.h"

namespace tessaro::vorn {
namespace {

using Reader = std::vector<base::Error> (*)(const ResourceBlock&, const ParseContext&);

// The faults of a handler's reading, which reads the attribute list too.
template <auto read>
std::vector<base::Error> faultsOf(const ResourceBlock& rb, const ParseContext& ctx) {
  return read(rb, ctx).faults;
}

// Each type's reading, by type.
const std::map<std::string_view, Reader>& readers() {
  static const std::map<std::string_view, Reader> table{
      {"agent", faultsOf<readAgent>},
      {"agent_alert", faultsOf<readAgentAlert>},
      {"agent_job", faultsOf<readAgentJob>},
      {"agent_job_schedule", faultsOf<readAgentJobSchedule>},
      {"agent_job_step", faultsOf<readAgentJobStep>},
      {"agent_operator", faultsOf<readAgentOperator>},
      {"configuration", faultsOf<readConfiguration>},
      {"database", faultsOf<readDatabase>},
      {"database_permission", faultsOf<readDatabasePermission>},
      {"database_role", faultsOf<readDatabaseRole>},
      {"database_role_member", faultsOf<readDatabaseRoleMember>},
      {"database_user", faultsOf<readDatabaseUser>},
      {"linked_login", faultsOf<readLinkedLogin>},
      {"linked_server", faultsOf<readLinkedServer>},
      {"login", faultsOf<readLogin>},
      {"object_permission", faultsOf<readObjectPermission>},
      {"query_store", faultsOf<readQueryStore>},
      {"schema", faultsOf<readSchema>},
      {"schema_permission", faultsOf<readSchemaPermission>},
      {"server_permission", faultsOf<readServerPermission>},
      {"server_role_member", faultsOf<readServerRoleMember>},
      {"sql_script", faultsOf<readSQLScript>},
  };
  return table;
}

}  // namespace

std::vector<base::Error> ReadingFaults(const ResourceBlock& rb, const ParseContext& ctx) {
  if (rb.ResourceType == "meta") return rb.MetaBlock ? rb.MetaBlock->Check() : std::vector<base::Error>{};
  auto it = readers().find(rb.ResourceType);
  if (it != readers().end()) return it->second(rb, ctx);
  // A type nothing handles: refused here, before any resource is sent.
  return {base::Errorf("invalid resource type: %s%s", rb.ResourceType, KnownResourceTypes())};
}

}  // namespace tessaro::vorn
