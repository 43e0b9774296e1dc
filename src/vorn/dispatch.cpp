// ResourceBlock::ProcessContext: the version filter, then the handler of the
// resource's type, whose result comes back unchanged.

#include <algorithm>
#include <array>
#include <string_view>

#include "base/format.h"
#include "log/log.h"
#include "vorn/handlers/handlers.h"
#include "vorn/resource_block.h"
#include "vorn/resource_map.h"

namespace tessaro::vorn {
namespace {

using Handler = ProcessResult (*)(const ResourceBlock&, const ParseContext&, const ormo::Server&, bool);

// Adapters give each handler the common Handler signature, dropping the context for handlers that
// take none; handlers already of that shape sit in the table directly.
ProcessResult configuration(const ResourceBlock& rb, const ParseContext&, const ormo::Server& srv, bool apply) {
  return processConfiguration(rb, srv, apply);
}

// processLoginContext takes its context by value, so it works on its own copy.
ProcessResult login(const ResourceBlock& rb, const ParseContext& ctx, const ormo::Server& srv, bool apply) {
  return processLoginContext(rb, ctx, srv, apply);
}

ProcessResult linkedServer(const ResourceBlock& rb, const ParseContext& ctx, const ormo::Server& srv, bool apply) {
  return processLinkedServer(rb, ctx, srv, apply);
}

ProcessResult linkedLogin(const ResourceBlock& rb, const ParseContext& ctx, const ormo::Server& srv, bool apply) {
  return processLinkedLogin(rb, ctx, srv, apply);
}

ProcessResult sqlScript(const ResourceBlock& rb, const ParseContext& ctx, const ormo::Server& srv, bool apply) {
  return processSQLScript(rb, ctx, srv, apply);
}

ProcessResult jobStep(const ResourceBlock& rb, const ParseContext&, const ormo::Server& srv, bool apply) {
  return processAgentJobStep(rb, srv, apply);
}

ProcessResult jobSchedule(const ResourceBlock& rb, const ParseContext&, const ormo::Server& srv, bool apply) {
  return processAgentJobSchedule(rb, srv, apply);
}

ProcessResult agent(const ResourceBlock& rb, const ParseContext&, const ormo::Server& srv, bool apply) {
  return processAgentProperies(rb, srv, apply);
}

ProcessResult agentJob(const ResourceBlock& rb, const ParseContext&, const ormo::Server& srv, bool apply) {
  return processAgentJob(rb, srv, apply);
}

ProcessResult agentOperator(const ResourceBlock& rb, const ParseContext&, const ormo::Server& srv, bool apply) {
  return processAgentOperator(rb, srv, apply);
}

// Matching is byte for byte, so "Login" finds no handler and fails as an invalid type.
struct Entry {
  std::string_view type;  // compared exactly
  Handler handler;
};

// Every resource type with a handler. "meta" is handled before the table;
// "server_role" has none on purpose.
constexpr std::array<Entry, 22> kHandlers{{
    {"agent", agent},
    {"login", login},
    {"schema", processSchema},
    {"database", processDatabase},
    {"agent_job", agentJob},
    {"sql_script", sqlScript},
    {"agent_alert", processAgentAlert},
    {"query_store", processQueryStore},
    {"linked_login", linkedLogin},
    {"configuration", configuration},
    {"linked_server", linkedServer},
    {"database_role", processDatabaseRole},
    {"database_user", processDatabaseUser},
    {"agent_job_step", jobStep},
    {"agent_operator", agentOperator},
    {"object_permission", processObjectPermission},
    {"schema_permission", processSchemaPermission},
    {"server_permission", processServerPermission},
    {"agent_job_schedule", jobSchedule},
    {"server_role_member", processServerRoleMember},
    {"database_permission", processDatabasePermission},
    {"database_role_member", processDatabaseRoleMember},
}};

// A result that fails with text, also printed as a message.
ProcessResult ownFailure(base::Error err, std::string message) {
  // The text is also added as a message, since the handlers themselves never write Messages.
  ProcessResult r = NewProcessResult();
  r.Error = std::move(err);
  r.AddMessage(std::move(message));
  return r;
}

}  // namespace

std::vector<std::string_view> HandledResourceTypes() {
  std::vector<std::string_view> types;
  for (const Entry& e : kHandlers) types.push_back(e.type);
  // The table is not in alphabetical order, so the names are sorted here; string_view compares
  // bytes.
  std::sort(types.begin(), types.end());
  return types;
}

std::string KnownResourceTypes() {
  std::string list;
  for (std::string_view t : HandledResourceTypes()) {
    if (!list.empty()) list += ", ";
    list += t;
  }
  // The leading blank and parentheses let callers append this straight after a type name, giving
  // "… invalid resource type: x (known types: agent, agent_alert, …)".
  return " (known types: " + list + ")";
}

ProcessResult ResourceBlock::ProcessContext(ParseContext* ctx, const ormo::Server& srv, bool apply) const {
  // A null context fails the same way as a handler error, with its text also shown as a message.
  if (!ctx) {
    base::Error err = base::New("empty parse context");
    return ownFailure(err, err.Message());
  }
  // A SkipThis error is wrapped as "excludeinstance" for Error, while the message keeps the
  // unwrapped text; a skipped resource returns an empty result with no handler run.
  auto skip = SkipThis(*this, *ctx);
  if (!skip) return ownFailure(base::Wrap("excludeinstance", skip.error()), skip.error().Message());
  if (*skip) return NewProcessResult();
  log::Tracef("ProcessContext: %s (%s)", ResourceID, ResourceType);

  // "meta" is handled here and not in the table; when its block is missing, the failure carries no
  // message.
  if (ResourceType == "meta") {
    if (!MetaBlock) {
      ProcessResult r = NewProcessResult();
      r.Error = base::Errorf("contact support: missing meta block: %s", ResourceID);
      return r;
    }
    // The meta block is given a copy of the context, so it cannot change the caller's.
    return MetaBlock->Process(ParseContext(*ctx), srv, apply);
  }
  auto it = std::find_if(kHandlers.begin(), kHandlers.end(), [&](const Entry& e) { return e.type == ResourceType; });
  if (it == kHandlers.end()) {
    base::Error err = base::Errorf("file: %s; invalid resource type: %s%s", FileName, ResourceType, KnownResourceTypes());
    return ownFailure(err, err.Message());
  }
  return it->handler(*this, *ctx, srv, apply);
}

ProcessResult ResourceBlock::Process(const ormo::Server& srv, bool apply) const {
  // Every Process call starts from a fresh context, so nothing carries over between resources
  // processed this way.
  ParseContext ctx = NewParseContext();
  return ProcessContext(&ctx, srv, apply);
}

}  // namespace tessaro::vorn
