// The URN of each resource type: formatted from the values of the
// attribute reads (vorn/attribute_reads.h), or rendered from a template
// over the block's text attributes. A read's fault is said as the block's
// handler names it; the reading error that reports it places it by its
// attribute.

#include <functional>

#include "base/format.h"
#include "base/utf8.h"
#include "vorn/attribute_reads.h"
#include "vorn/resource_block.h"
#include "vorn/text_template.h"
#include "vorn/types/registry.h"
#include "vorn/types/urns.h"

namespace tessaro::vorn {
namespace {

using base::Fail;
using base::Result;

enum class LowerValues { yes, no };

Result<std::string> render(const ResourceBlock& rb, const TextTemplate& tmpl, const std::vector<std::string_view>& required,
                           const ParseContext& ctx, LowerValues lower) {
  if (auto err = rb.requiredFields(required)) return Fail(err);
  auto values = ReadTexts(rb, ctx);
  if (lower == LowerValues::yes)
    for (auto& [k, v] : values) v = base::Lower(v);
  return tmpl.Render(values);
}

// A label for a reader's failure: a fixed text, or one whose placeholder
// takes the block's location (built only when a read fails). A text that
// says a field is missing is left out when one of the fields it reads is
// present, or when the cause is an unknown attribute that misspells it:
// the cause then says so itself.
struct Label {
  const char* text;
  bool located;
  std::vector<std::string_view> fields;

  std::string For(const ResourceBlock& rb, const base::Error& cause) const {
    if (base::Is(cause, ErrUnknownAttribute)) return "";
    for (auto f : fields)
      if (rb.Exists(f)) return "";
    return located ? base::Sprintf(text, rb.GetLocation()) : std::string(text);
  }
};

// cause wrapped with the label's text for the block, when it has one.
base::Error wrapped(const Label& l, const ResourceBlock& rb, const base::Error& cause) {
  return base::Wrap(l.For(rb, cause), cause);
}

Label in(const char* text, std::vector<std::string_view> fields = {}) { return Label{text, true, std::move(fields)}; }
Label label(const char* text) { return Label{text, false, {}}; }

// A formatted URN from one value: prefix and the value in lower case.
Result<std::string> one(const ResourceBlock& rb, std::string_view prefix, Result<std::string> value, Label l) {
  if (!value) return Fail(wrapped(l, rb, value.error()));
  std::string urn(prefix);
  return urn += base::Lower(*value);
}

const ParseContext& literal() {
  static const ParseContext ctx;
  return ctx;
}

struct Templated {
  TextTemplate tmpl;
  std::vector<std::string_view> required;
  const char* label;
};

// A template of the program's own, known to parse.
TextTemplate T(std::string_view text) { return TextTemplate::Parse(text).value(); }

const TextTemplate& databasePermission() {
  static const TextTemplate t =
      T("/DATABASE/{{ .database}}{{ if .schema}}/SCHEMA/{{ .schema}}{{end}}{{ if .object}}/OBJECT/{{ .object}}{{end}}"
        "/PERMISSION/GRANT/{{.permission}}/{{.user}}");
  return t;
}

// The object's name as the type's rows name it: the first present of its
// name attributes, else the resource id.
Result<std::string> ownName(const ResourceBlock& rb, const ParseContext& ctx) {
  return SaidBy(rb, ReadName(rb, ctx, HandlerAttributeList(rb.ResourceType).nameAttributes));
}

// The URN of a type whose object is named by its name attribute or its id.
Result<std::string> named(const ResourceBlock& rb, std::string_view prefix) {
  return one(rb, prefix, SaidBy(rb, ReadOwnName(rb)), in("missing 'name' field in %s", {"name"}));
}

Result<std::string> templatedURN(const ResourceBlock& rb, const ParseContext& ctx, const Templated& t) {
  auto urn = render(rb, t.tmpl, t.required, ctx, LowerValues::yes);
  if (!urn) return Fail(base::Wrap(t.label, urn.error()));
  return urn;
}

Result<std::string> jobPart(const ResourceBlock& rb, const ParseContext& ctx) {
  auto job = SaidBy(rb, ReadText(rb, ctx, "job", true));
  if (!job) return Fail(wrapped(in("missing 'job' field in %s", {"job"}), rb, job.error()));
  return base::Lower(*job);
}

Result<std::string> loginPart(const ResourceBlock& rb, const ParseContext& ctx) {
  auto login = SaidBy(rb, ReadNonEmpty(rb, ctx, "login"));
  if (!login) return Fail(wrapped(in("missing 'login' field in %s", {"login"}), rb, login.error()));
  return base::Lower(*login);
}

}  // namespace

namespace urns {

Result<std::string> Agent(const ResourceBlock&, const ParseContext&) { return std::string("/agent/properties"); }

Result<std::string> Login(const ResourceBlock& rb, const ParseContext& ctx) {
  return one(rb, "/login/", ownName(rb, ctx), in("login missing 'name' field in %s", {"name", "login"}));
}

Result<std::string> Database(const ResourceBlock& rb, const ParseContext& ctx) {
  return one(rb, "/database/", ownName(rb, ctx), label("rb.getnamecontext"));
}

Result<std::string> QueryStore(const ResourceBlock& rb, const ParseContext& ctx) {
  return one(rb, "/query_store/", ownName(rb, ctx), label("rb.getnamecontext"));
}

Result<std::string> AgentJob(const ResourceBlock& rb, const ParseContext&) { return named(rb, "/agent/job/"); }
Result<std::string> AgentAlert(const ResourceBlock& rb, const ParseContext&) { return named(rb, "/agent/alert/"); }
Result<std::string> AgentOperator(const ResourceBlock& rb, const ParseContext&) {
  return named(rb, "/agent/operator/");
}
Result<std::string> Configuration(const ResourceBlock& rb, const ParseContext&) {
  return named(rb, "/configuration/");
}
Result<std::string> LinkedServer(const ResourceBlock& rb, const ParseContext&) {
  return named(rb, "/linked_server/");
}

Result<std::string> SQLScript(const ResourceBlock& rb, const ParseContext&) {
  return one(rb, "/sql_script/", SaidBy(rb, ReadFirstOf(rb, literal(), {"script_file", "script", "file"})),
             label("rb.requirestringmulti"));
}

Result<std::string> LinkedLogin(const ResourceBlock& rb, const ParseContext& ctx) {
  auto server = SaidBy(rb, ReadText(rb, ctx, "server", true));
  if (!server) return Fail(wrapped(in("missing 'server' field in %s", {"server"}), rb, server.error()));
  std::string login = "0";
  if (rb.Exists("login")) {
    auto l = SaidBy(rb, ReadName(rb, ctx, {"login"}));
    if (!l) return Fail(wrapped(in("error 'login' field in %s"), rb, l.error()));
    login = *l;
  }
  return base::Sprintf("/linked_server/%s/login/%s", base::Lower(*server), base::Lower(login));
}

Result<std::string> AgentJobSchedule(const ResourceBlock& rb, const ParseContext& ctx) {
  auto job = jobPart(rb, ctx);
  if (!job) return job;
  return base::Sprintf("/agent/job/%s/schedule", *job);
}

Result<std::string> AgentJobStep(const ResourceBlock& rb, const ParseContext& ctx) {
  auto job = jobPart(rb, ctx);
  if (!job) return job;
  base::Result<std::int64_t> step = SaidBy(rb, ReadNumber(rb, literal(), "step_id"));
  if (!rb.Exists("step_id")) step = Fail(base::Errorf("missing field: step_id (%s)", rb.FileName));
  if (!step) return Fail(wrapped(in("missing 'step_id' field in %s", {"step_id"}), rb, step.error()));
  return base::Sprintf("/agent/job/%s/step/%d", *job, *step);
}

Result<std::string> ServerPermission(const ResourceBlock& rb, const ParseContext& ctx) {
  auto login = loginPart(rb, ctx);
  if (!login) return login;
  auto perm = SaidBy(rb, ReadText(rb, ctx, "permission", true));
  if (!perm) return Fail(wrapped(in("missing 'permission' field in %s", {"permission"}), rb, perm.error()));
  return base::Sprintf("/server_permission/%s/grantee/%s", base::Lower(*perm), *login);
}

Result<std::string> ServerRoleMember(const ResourceBlock& rb, const ParseContext& ctx) {
  auto login = loginPart(rb, ctx);
  if (!login) return login;
  auto role = SaidBy(rb, ReadNonEmpty(rb, ctx, "role"));
  if (!role) return Fail(wrapped(in("missing 'role' field in %s", {"role"}), rb, role.error()));
  return base::Sprintf("/server_role/%s/member/%s", base::Lower(*role), *login);
}

Result<std::string> Schema(const ResourceBlock& rb, const ParseContext& ctx) {
  static const Templated t{T("/database_schema/db/{{.database}}/schema/{{.schema}}"), {"database", "schema"},
                           "build-urn-database-schema"};
  return templatedURN(rb, ctx, t);
}

Result<std::string> DatabaseRole(const ResourceBlock& rb, const ParseContext& ctx) {
  static const Templated t{T("/database_role/db/{{.database}}/role/{{.role}}"), {"database", "role"},
                           "build-urn-database-role"};
  return templatedURN(rb, ctx, t);
}

Result<std::string> DatabaseUser(const ResourceBlock& rb, const ParseContext& ctx) {
  static const Templated t{T("/database/{{.database}}/user/{{.user}}"), {"database", "user"}, "database-user"};
  return templatedURN(rb, ctx, t);
}

Result<std::string> DatabaseRoleMember(const ResourceBlock& rb, const ParseContext& ctx) {
  static const Templated t{T("/database/{{.database}}/role/{{.role}}/user/{{.user}}"), {"database", "user"},
                           "database-role-member"};
  return templatedURN(rb, ctx, t);
}

Result<std::string> SchemaPermission(const ResourceBlock& rb, const ParseContext& ctx) {
  static const Templated t{
      T("/schema_permission/db/{{.database}}/schema/{{.schema}}/user/{{.user}}/perm/{{.permission}}"),
      {"database", "schema", "user", "permission"},
      "build-urn-schema-permission"};
  return templatedURN(rb, ctx, t);
}

Result<std::string> ObjectPermission(const ResourceBlock& rb, const ParseContext& ctx) {
  static const Templated t{
      T("/object_permission/db/{{.database}}/schema/{{.schema}}/obj/{{.object}}/user/{{.user}}/perm/{{.permission}}"),
      {"database", "schema", "object", "user", "permission"},
      "build-urn-object-permission"};
  return templatedURN(rb, ctx, t);
}

Result<std::string> DatabasePermission(const ResourceBlock& rb, const ParseContext& ctx) {
  auto urn = render(rb, databasePermission(), {"database", "permission", "user"}, ctx, LowerValues::no);
  if (!urn) return urn;
  return base::Lower(*urn);
}

}  // namespace urns

namespace {

Result<std::string> urnOf(const ResourceBlock& rb, const ParseContext& ctx) {
  const std::string& type = rb.ResourceType;
  if (type == "meta") {
    if (rb.URN.empty()) return Fail(base::Errorf("contact support: missing urn: %s", rb.ResourceID));
    return rb.URN;
  }
  if (const TypeDescription* t = FindResourceType(type)) return t->urn(rb, ctx);
  // A server role has a URN but no handler: dispatch refuses it.
  if (type == "server_role")
    return one(rb, "/server_role/", SaidBy(rb, ReadText(rb, ctx, "name", true)), in("server role missing 'name' field in %s", {"name"}));
  return Fail(base::Errorf("file '%s': invalid resource type for URN: '%s'%s", rb.FileName, type, KnownResourceTypes()));
}

}  // namespace

base::Error ResourceBlock::SetURNContext(const ParseContext& ctx) {
  auto urn = urnOf(*this, ctx);
  if (!urn) return urn.error();
  URN = std::move(*urn);
  return {};
}

base::Error ResourceBlock::SetURN() { return SetURNContext(literal()); }

}  // namespace tessaro::vorn
