// The list of resource types: each type's description, from its own file.

#include "vorn/types/registry.h"

#include <algorithm>

#include "log/log.h"
#include "vorn/kit/reading.h"
#include "vorn/types/agent.h"
#include "vorn/types/agent_alert.h"
#include "vorn/types/agent_job.h"
#include "vorn/types/agent_job_schedule.h"
#include "vorn/types/agent_job_step.h"
#include "vorn/types/agent_operator.h"
#include "vorn/types/configuration.h"
#include "vorn/types/database.h"
#include "vorn/types/job_block_type.h"
#include "vorn/types/linked_login.h"
#include "vorn/types/linked_server.h"
#include "vorn/types/login.h"
#include "vorn/types/permissions.h"
#include "vorn/types/principals.h"
#include "vorn/types/query_store.h"
#include "vorn/types/role_members.h"
#include "vorn/types/sql_script.h"

namespace tessaro::vorn {
namespace {

// Each type's own description function is called once here, because ResourceTypes keeps the
// result.
std::vector<TypeDescription> describeAll() {
  std::vector<TypeDescription> all = {
      agentType(), agentAlertType(), agentJobType(), agentJobScheduleType(), agentJobStepType(), agentOperatorType(),
      configurationType(), databaseType(), databasePermissionType(), databaseRoleType(), databaseRoleMemberType(),
      databaseUserType(), jobBlockType(), linkedLoginType(), linkedServerType(), loginType(), objectPermissionType(),
      queryStoreType(), schemaType(), schemaPermissionType(), serverPermissionType(), serverRoleMemberType(),
      sqlScriptType(),
  };
  // The descriptions are sorted by their type text, so ResourceTypes and HandlerAttributeLists
  // come out in that order however the list above is written.
  std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.type < b.type; });
  return all;
}

}  // namespace

const std::vector<TypeDescription>& ResourceTypes() {
  // Built on the first call and kept for the process, so the pointers FindResourceType returns
  // stay valid.
  static const std::vector<TypeDescription> all = describeAll();
  return all;
}

const TypeDescription* FindResourceType(std::string_view type) {
  const auto& all = ResourceTypes();
  // A linear search that compares the exact type text, so a type spelled in another case is not
  // found.
  auto it = std::find_if(all.begin(), all.end(), [&](const TypeDescription& d) { return d.type == type; });
  return it == all.end() ? nullptr : &*it;
}

const AttributeList& HandlerAttributeList(std::string_view type) {
  const TypeDescription* t = FindResourceType(type);
  // An unknown type ends the process here instead of returning, so callers need no null check.
  if (t == nullptr) log::Fatal("no attribute list for resource type ", type);
  return t->rows();
}

const std::vector<AttributeList>& HandlerAttributeLists() {
  static const std::vector<AttributeList> lists = [] {
    std::vector<AttributeList> out;
    for (const TypeDescription& t : ResourceTypes())
      if (!t.compositeBlock) out.push_back(t.rows());
    return out;
  }();
  return lists;
}

std::unique_ptr<ResourceReading> ReadResource(const ResourceBlock& rb, const ParseContext& ctx) {
  const TypeDescription* t = FindResourceType(rb.ResourceType);
  // An unknown type returns before the read is noted, so the counter only sees types that have a
  // description.
  if (t == nullptr) return nullptr;
  ReadCounter::Note(rb.ResourceType, rb.ResourceID);
  return t->read(rb, ctx);
}

}  // namespace tessaro::vorn
