// The list of resource types.

#include "vorn/types/registry.h"

#include <algorithm>

#include "base/utf8.h"
#include "log/log.h"
#include "ormo/linkedservers.h"
#include "ormo/logins.h"
#include "vorn/handlers/catalog_refusals.h"
#include "vorn/handlers/reading.h"
#include "vorn/handlers/server_refusals.h"
#include "vorn/types/agent.h"
#include "vorn/types/agent_alert.h"
#include "vorn/types/agent_job.h"
#include "vorn/types/agent_job_schedule.h"
#include "vorn/types/agent_job_step.h"
#include "vorn/types/agent_operator.h"
#include "vorn/types/configuration.h"
#include "vorn/types/database.h"
#include "vorn/types/linked_login.h"
#include "vorn/types/linked_server.h"
#include "vorn/types/login.h"
#include "vorn/types/permissions.h"
#include "vorn/types/principals.h"
#include "vorn/types/query_store.h"
#include "vorn/types/role_members.h"
#include "vorn/types/sql_script.h"
#include "vorn/types/urns.h"

namespace tessaro::vorn {
namespace {

// The reading of a type R, by its reader.
template <class R, R (*read)(const ResourceBlock&, const ParseContext&)>
std::unique_ptr<ResourceReading> readAs(const ResourceBlock& rb, const ParseContext& ctx) {
  return std::make_unique<R>(read(rb, ctx));
}

// The handler of a type R, given a reading its reader gave.
template <class R, ProcessResult (*handle)(const R&, const HandlerTarget&)>
ProcessResult handleAs(const ResourceReading& reading, const HandlerTarget& target) {
  return handle(static_cast<const R&>(reading), target);
}

// A description whose reader and handler agree on the reading's type, with
// the rows of the type's own file.
template <class R, R (*read)(const ResourceBlock&, const ParseContext&),
          ProcessResult (*handle)(const R&, const HandlerTarget&)>
TypeDescription describe(std::string_view type, base::Result<std::string> (*urn)(const ResourceBlock&,
                                                                                const ParseContext&),
                         const AttributeList& (*rows)()) {
  if (rows().type != type) log::Fatal("the attribute rows of ", rows().type, " describe ", type);
  return TypeDescription{type, readAs<R, read>, handleAs<R, handle>, urn, rows};
}

template <class R>
const R& as(const ResourceReading& r) {
  return static_cast<const R&>(r);
}

// A name the reading holds, as a list of one (none when empty).
std::vector<std::string> namesOf(const std::string& name) {
  if (name.empty()) return {};
  return {name};
}
std::vector<std::string> namesOf(const std::optional<std::string>& name) { return namesOf(name.value_or("")); }

// The references of a permission to its grantee and, for one on a schema
// or an object, to those (securable: the parts of its securable, as the
// permission's kind has them). The grantee of a server permission is a
// login or a server role; of the others, a user or a role of the database.
std::vector<ObjectReference> permissionReferences(int securable) {
  auto database = [](const ResourceReading& r) { return as<PermissionReading>(r).database; };
  if (securable < 0)
    return {{"login", ObjectKind::ServerPrincipal,
             [](const ResourceReading& r) { return namesOf(as<PermissionReading>(r).principal); }}};
  std::vector<ObjectReference> refs = {
      {"user", ObjectKind::DatabasePrincipal,
       [](const ResourceReading& r) { return namesOf(as<PermissionReading>(r).principal); }, database}};
  if (securable >= 1)
    refs.push_back({"schema", ObjectKind::Schema,
                    [](const ResourceReading& r) { return namesOf(as<PermissionReading>(r).schema); }, database});
  if (securable == 2) {
    // GRANT ... ON [s].[o] names the object, never the schema, when either
    // is missing.
    refs.back().refusal = [](const ResourceReading& r, const std::string&) {
      return MissingObjectWords("find", "object", as<PermissionReading>(r).object);
    };
    refs.push_back({.attribute = "object",
                    .kind = ObjectKind::SchemaObject,
                    .names = [](const ResourceReading& r) { return namesOf(as<PermissionReading>(r).object); },
                    .database = database,
                    .schema = [](const ResourceReading& r) { return as<PermissionReading>(r).schema; }});
  }
  return refs;
}

// The credential of a SQL login that apply would create: a login already on
// the server, or a Windows one, is never created with a password.
base::Result<std::optional<std::string>> loginCredential(const ResourceReading& r, const ormo::Server& srv) {
  const auto& login = as<LoginReading>(r);
  if (login.name.empty() || login.name.find('\\') != std::string::npos) return std::nullopt;
  auto [found, err] = ormo::GetLogin(srv, login.name);
  if (err || found.Exists) return std::nullopt;
  if (login.noCredential) return base::Fail(login.noCredential);
  return login.credential;
}

// The credential of a linked login mapping that apply would write: one
// that is on the server as the reading wants it is left alone.
base::Result<std::optional<std::string>> linkedLoginCredential(const ResourceReading& r, const ormo::Server& srv) {
  const auto& m = as<LinkedLoginReading>(r);
  if (m.credential.empty()) return std::nullopt;
  auto [actual, err] = ormo::GetLinkedLogin(srv, m.server, m.login);
  if (err) return std::nullopt;
  if (actual.Exists && m.useSelf == actual.UseSelf && base::EqualFold(m.remoteLogin, actual.RemoteName))
    return std::nullopt;
  return m.credential;
}

std::vector<TypeDescription> describeAll() {
  std::vector<TypeDescription> all;
  auto add = [&](TypeDescription d) -> TypeDescription& { return all.emplace_back(std::move(d)); };

  add(describe<AgentReading, readAgent, processAgentProperies>("agent", urns::Agent, agentAttributeRows)).serverFaults = AgentServerFaults;
  add(describe<AlertReading, readAgentAlert, processAgentAlert>("agent_alert", urns::AgentAlert, agentAlertAttributeRows)).references = {
      {"email_operators", ObjectKind::Operator,
       [](const ResourceReading& r) { return as<AlertReading>(r).emailOperators.value_or(std::vector<std::string>{}); }},
      {"job_name", ObjectKind::Job, [](const ResourceReading& r) { return namesOf(as<AlertReading>(r).jobName); }},
  };
  {
    TypeDescription& d = add(describe<AgentJobReading, readAgentJob, processAgentJob>("agent_job", urns::AgentJob, agentJobAttributeRows));
    d.creates = [](const ResourceReading& r) {
      return std::vector<ServerObject>{{ObjectKind::Job, as<AgentJobReading>(r).name}};
    };
    d.references = {
        {"operator", ObjectKind::Operator, [](const ResourceReading& r) { return namesOf(as<AgentJobReading>(r).op); }},
        {.attribute = "owner",
         .kind = ObjectKind::Login,
         .names = [](const ResourceReading& r) { return namesOf(as<AgentJobReading>(r).owner); },
         .refusal = [](const ResourceReading&, const std::string& name) {
           return base::Sprintf("The specified @owner_login_name ('%s') does not exist.", name);
         }}};
  }
  add(describe<JobScheduleReading, readAgentJobSchedule, processAgentJobSchedule>("agent_job_schedule",
                                                                                 urns::AgentJobSchedule, agentJobScheduleAttributeRows))
      .references = {{"job", ObjectKind::Job, [](const ResourceReading& r) { return namesOf(as<JobScheduleReading>(r).job); },
                      nullptr, true}};
  all.back().serverFaults = JobScheduleServerFaults;
  add(describe<JobStepReading, readAgentJobStep, processAgentJobStep>("agent_job_step", urns::AgentJobStep, agentJobStepAttributeRows))
      .references = {{"job", ObjectKind::Job, [](const ResourceReading& r) { return namesOf(as<JobStepReading>(r).job); },
                      nullptr, true},
                     {"database", ObjectKind::Database,
                      [](const ResourceReading& r) { return namesOf(as<JobStepReading>(r).database); }}};
  all.back().creates = [](const ResourceReading& r) {
    const auto& step = as<JobStepReading>(r);
    if (step.job.empty() || step.id < 1) return std::vector<ServerObject>{};
    return std::vector<ServerObject>{{ObjectKind::JobStep, std::to_string(step.id), step.job}};
  };
  add(describe<OperatorReading, readAgentOperator, processAgentOperator>("agent_operator", urns::AgentOperator, agentOperatorAttributeRows))
      .creates = [](const ResourceReading& r) {
    return std::vector<ServerObject>{{ObjectKind::Operator, as<OperatorReading>(r).name}};
  };
  add(describe<ConfigurationReading, readConfiguration, processConfiguration>("configuration", urns::Configuration, configurationAttributeRows))
      .altersByDefault = "*";
  all.back().serverFaults = ConfigurationServerFaults;
  {
    TypeDescription& d = add(describe<DatabaseReading, readDatabase, processDatabase>("database", urns::Database, databaseAttributeRows));
    d.creates = [](const ResourceReading& r) {
      return std::vector<ServerObject>{{ObjectKind::Database, as<DatabaseReading>(r).name}};
    };
    d.altersByDefault = "model";
    d.serverFaults = DatabaseServerFaults;
  }
  add(describe<PermissionReading, readDatabasePermission, processDatabasePermission>("database_permission",
                                                                                    urns::DatabasePermission, databasePermissionAttributeRows))
      .references = permissionReferences(0);
  {
    TypeDescription& d =
        add(describe<PrincipalReading, readDatabaseRole, processDatabaseRole>("database_role", urns::DatabaseRole, databaseRoleAttributeRows));
    d.creates = [](const ResourceReading& r) {
      const auto& role = as<PrincipalReading>(r);
      return std::vector<ServerObject>{{ObjectKind::DatabaseRole, role.name, role.database}};
    };
    d.references = {{"owner", ObjectKind::DatabasePrincipal,
                     [](const ResourceReading& r) { return namesOf(as<PrincipalReading>(r).desired); },
                     [](const ResourceReading& r) { return as<PrincipalReading>(r).database; }}};
  }
  add(describe<MembershipReading, readDatabaseRoleMember, processDatabaseRoleMember>("database_role_member",
                                                                                    urns::DatabaseRoleMember, databaseRoleMemberAttributeRows))
      .references = {{"role", ObjectKind::DatabaseRole,
                      [](const ResourceReading& r) { return namesOf(as<MembershipReading>(r).role); },
                      [](const ResourceReading& r) { return as<MembershipReading>(r).database; }},
                     {.attribute = "user",
                      .kind = ObjectKind::DatabasePrincipal,
                      .names = [](const ResourceReading& r) { return namesOf(as<MembershipReading>(r).member); },
                      .database = [](const ResourceReading& r) { return as<MembershipReading>(r).database; },
                      .refusal = [](const ResourceReading&, const std::string& name) { return MissingObjectWords("add", "principal", name); }}};
  {
    TypeDescription& d =
        add(describe<PrincipalReading, readDatabaseUser, processDatabaseUser>("database_user", urns::DatabaseUser, databaseUserAttributeRows));
    d.creates = [](const ResourceReading& r) {
      const auto& u = as<PrincipalReading>(r);
      return std::vector<ServerObject>{{ObjectKind::DatabaseUser, u.name, u.database}};
    };
    d.references = {{"user", ObjectKind::UserLogin, [](const ResourceReading& r) { return namesOf(as<PrincipalReading>(r).name); }}};
  }
  {
    TypeDescription& d =
        add(describe<LinkedLoginReading, readLinkedLogin, processLinkedLogin>("linked_login", urns::LinkedLogin, linkedLoginAttributeRows));
    d.references = {
        {"server", ObjectKind::LinkedServer, [](const ResourceReading& r) { return namesOf(as<LinkedLoginReading>(r).server); }},
        {"login", ObjectKind::Login, [](const ResourceReading& r) { return namesOf(as<LinkedLoginReading>(r).login); }}};
    d.credential = CredentialAttribute{"tessaro_credential", linkedLoginCredential};
  }
  {
    TypeDescription& d =
        add(describe<LinkedServerReading, readLinkedServer, processLinkedServer>("linked_server", urns::LinkedServer, linkedServerAttributeRows));
    d.creates = [](const ResourceReading& r) {
      return std::vector<ServerObject>{{ObjectKind::LinkedServer, as<LinkedServerReading>(r).name}};
    };
    d.serverFaults = [](const ResourceReading& r, const ormo::Server& srv) {
      std::vector<base::Error> out;
      if (r.ensure != "present") return out;
      if (base::Error e = RefuseLinkedServerNamedAsInstance(as<LinkedServerReading>(r).name, srv.InstanceName))
        out.push_back(e);
      return out;
    };
  }
  {
    TypeDescription& d = add(describe<LoginReading, readLogin, processLogin>("login", urns::Login, loginAttributeRows));
    d.creates = [](const ResourceReading& r) {
      const auto& login = as<LoginReading>(r);
      return std::vector<ServerObject>{{ObjectKind::Login, login.name, {}, base::Upper(login.sid.value_or(""))}};
    };
    d.credential = CredentialAttribute{"tessaro_credential", loginCredential, true};
    d.altersByDefault = "sa";
    d.serverFaults = LoginServerFaults;
  }
  add(describe<PermissionReading, readObjectPermission, processObjectPermission>("object_permission",
                                                                                urns::ObjectPermission, objectPermissionAttributeRows))
      .serverFaults = ObjectPermissionServerFaults;
  all.back().references = permissionReferences(2);
  add(describe<QueryStoreReading, readQueryStore, processQueryStore>("query_store", urns::QueryStore, queryStoreAttributeRows));
  add(describe<PrincipalReading, readSchema, processSchema>("schema", urns::Schema, schemaAttributeRows)).creates =
      [](const ResourceReading& r) {
        const auto& schema = as<PrincipalReading>(r);
        return std::vector<ServerObject>{{ObjectKind::Schema, schema.name, schema.database}};
      };
  add(describe<PermissionReading, readSchemaPermission, processSchemaPermission>("schema_permission",
                                                                                urns::SchemaPermission, schemaPermissionAttributeRows))
      .references = permissionReferences(1);
  add(describe<PermissionReading, readServerPermission, processServerPermission>("server_permission",
                                                                                urns::ServerPermission, serverPermissionAttributeRows))
      .references = permissionReferences(-1);
  add(describe<MembershipReading, readServerRoleMember, processServerRoleMember>("server_role_member",
                                                                                urns::ServerRoleMember, serverRoleMemberAttributeRows))
      .references = {
      {"role", ObjectKind::ServerRole, [](const ResourceReading& r) { return namesOf(as<MembershipReading>(r).role); }},
      // sp_addsrvrolemember refuses a missing login in its own words,
      // ALTER SERVER ROLE as a principal it cannot add.
      {.attribute = "login",
       .kind = ObjectKind::Login,
       .names = [](const ResourceReading& r) { return namesOf(as<MembershipReading>(r).member); },
       .refusal = [](const ResourceReading& r, const std::string& name) {
         return as<MembershipReading>(r).userDefinedServerRole ? MissingObjectWords("add", "principal", name) : NotALoginWords(name);
       }}};
  {
    TypeDescription& d = add(describe<ScriptReading, readSQLScript, processSQLScript>("sql_script", urns::SQLScript, sqlScriptAttributeRows));
    d.createsAnything = true;
    d.runs = [](const ResourceReading& r, const ormo::Server& srv, std::string_view pushFile) {
      return SQLScriptRuns(as<ScriptReading>(r), srv, pushFile);
    };
    d.serverFaults = [](const ResourceReading& r, const ormo::Server&) { return SQLScriptFaults(as<ScriptReading>(r)); };
  }
  std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.type < b.type; });
  return all;
}

}  // namespace

const std::vector<TypeDescription>& ResourceTypes() {
  static const std::vector<TypeDescription> all = describeAll();
  return all;
}

const TypeDescription* FindResourceType(std::string_view type) {
  const auto& all = ResourceTypes();
  auto it = std::find_if(all.begin(), all.end(), [&](const TypeDescription& d) { return d.type == type; });
  return it == all.end() ? nullptr : &*it;
}

const AttributeList& HandlerAttributeList(std::string_view type) {
  const TypeDescription* t = FindResourceType(type);
  if (t == nullptr) log::Fatal("no attribute list for resource type ", type);
  return t->rows();
}

const std::vector<AttributeList>& HandlerAttributeLists() {
  static const std::vector<AttributeList> lists = [] {
    std::vector<AttributeList> out;
    for (const TypeDescription& t : ResourceTypes()) out.push_back(t.rows());
    return out;
  }();
  return lists;
}

std::unique_ptr<ResourceReading> ReadResource(const ResourceBlock& rb, const ParseContext& ctx) {
  const TypeDescription* t = FindResourceType(rb.ResourceType);
  if (t == nullptr) return nullptr;
  ReadCounter::Note(rb.ResourceType, rb.ResourceID);
  return t->read(rb, ctx);
}

}  // namespace tessaro::vorn
