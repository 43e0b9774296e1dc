// The readers of each resource type, chosen by type.

#include "vorn/handlers/reading.h"

#include <map>
#include <string_view>

#include "vorn/handlers/agent_readings.h"
#include "vorn/handlers/attribute_lists.h"
#include "vorn/handlers/readers.h"

namespace tessaro::vorn {
namespace {

using Reader = std::vector<base::Error> (*)(const ResourceBlock&, const ParseContext&);

// The faults of a handler's reading, which reads the attribute list too.
template <auto read>
std::vector<base::Error> faultsOf(const ResourceBlock& rb, const ParseContext& ctx) {
  return read(rb, ctx).faults;
}

// The faults of a type's attribute list, then those of its handler's own
// reading.
template <auto Read>
std::vector<base::Error> listAndReading(const ResourceBlock& rb, const ParseContext& ctx) {
  std::vector<base::Error> out = CheckAttributes(rb, ctx);
  for (auto& err : Read(rb, ctx).faults) out.push_back(std::move(err));
  return out;
}

// The types whose handler reads more than its attribute list describes.
const std::map<std::string_view, Reader>& readers() {
  static const std::map<std::string_view, Reader> table{
      {"agent", faultsOf<readAgent>},
      {"agent_alert", faultsOf<readAgentAlert>},
      {"agent_job", faultsOf<readAgentJob>},
      {"agent_job_schedule", faultsOf<readAgentJobSchedule>},
      {"agent_job_step", faultsOf<readAgentJobStep>},
      {"agent_operator", faultsOf<readAgentOperator>},
      {"database", faultsOf<readDatabase>},
      {"linked_login", faultsOf<readLinkedLogin>},
      {"linked_server", faultsOf<readLinkedServer>},
      {"login", faultsOf<readLogin>},
      {"query_store", faultsOf<readQueryStore>},
  };
  return table;
}

}  // namespace

std::vector<base::Error> ReadingFaults(const ResourceBlock& rb, const ParseContext& ctx) {
  if (rb.ResourceType == "meta") return rb.MetaBlock ? rb.MetaBlock->Check() : std::vector<base::Error>{};
  auto it = readers().find(rb.ResourceType);
  if (it != readers().end()) return it->second(rb, ctx);
  return CheckAttributes(rb, ctx);
}

}  // namespace tessaro::vorn
