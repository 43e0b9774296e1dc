// The URN of each resource type: formatted from the accessors' values, or
// rendered from a template over the block's text attributes.

#include <functional>
#include <unordered_map>

#include "base/format.h"
#include "base/utf8.h"
#include "vorn/resource_block.h"
#include "vorn/text_template.h"

namespace tessaro::vorn {
namespace {

using base::Fail;
using base::Result;

enum class LowerValues { yes, no };

Result<std::string> render(const ResourceBlock& rb, const TextTemplate& tmpl, const std::vector<std::string_view>& required,
                           const ParseContext& ctx, LowerValues lower) {
  if (auto err = rb.requiredFields(required)) return Fail(err);
  auto values = rb.GetMapOfStringsContext(ctx);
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

const std::unordered_map<std::string_view, Templated>& templated() {
  static const std::unordered_map<std::string_view, Templated> rules = {
      {"schema", {T("/database_schema/db/{{.database}}/schema/{{.schema}}"), {"database", "schema"}, "build-urn-database-schema"}},
      {"database_role", {T("/database_role/db/{{.database}}/role/{{.role}}"), {"database", "role"}, "build-urn-database-role"}},
      {"database_user", {T("/database/{{.database}}/user/{{.user}}"), {"database", "user"}, "database-user"}},
      {"database_role_member",
       {T("/database/{{.database}}/role/{{.role}}/user/{{.user}}"), {"database", "user"}, "database-role-member"}},
      {"schema_permission",
       {T("/schema_permission/db/{{.database}}/schema/{{.schema}}/user/{{.user}}/perm/{{.permission}}"),
        {"database", "schema", "user", "permission"},
        "build-urn-schema-permission"}},
      {"object_permission",
       {T("/object_permission/db/{{.database}}/schema/{{.schema}}/obj/{{.object}}/user/{{.user}}/perm/{{.permission}}"),
        {"database", "schema", "object", "user", "permission"},
        "build-urn-object-permission"}},
  };
  return rules;
}

const TextTemplate& databasePermission() {
  static const TextTemplate t =
      T("/DATABASE/{{ .database}}{{ if .schema}}/SCHEMA/{{ .schema}}{{end}}{{ if .object}}/OBJECT/{{ .object}}{{end}}"
        "/PERMISSION/GRANT/{{.permission}}/{{.user}}");
  return t;
}

Result<std::string> urnOf(const ResourceBlock& rb, const ParseContext& ctx) {
  const std::string& type = rb.ResourceType;
  if (type == "meta") {
    if (rb.URN.empty()) return Fail(base::Errorf("contact support: missing urn: %s", rb.ResourceID));
    return rb.URN;
  }
  if (type == "agent") return std::string("/agent/properties");
  if (type == "login")
    return one(rb, "/login/", rb.GetNameContext(ctx, {"name", "login"}), in("login missing 'name' field in %s", {"name", "login"}));
  if (type == "database")
    return one(rb, "/database/", rb.GetNameContext(ctx, {"database", "name"}), label("rb.getnamecontext"));
  if (type == "query_store")
    return one(rb, "/query_store/", rb.GetNameContext(ctx, {"database"}), label("rb.getnamecontext"));
  if (type == "server_role")
    return one(rb, "/server_role/", rb.GetStringContext(ctx, "name"), in("server role missing 'name' field in %s", {"name"}));
  static const std::unordered_map<std::string_view, const char*> named = {
      {"agent_job", "/agent/job/"},         {"agent_alert", "/agent/alert/"},
      {"agent_operator", "/agent/operator/"}, {"configuration", "/configuration/"},
      {"linked_server", "/linked_server/"},
  };
  if (auto it = named.find(type); it != named.end())
    return one(rb, it->second, rb.RequireName(), in("missing 'name' field in %s", {"name"}));
  if (type == "sql_script")
    return one(rb, "/sql_script/", rb.RequireStringMultiContext(literal(), {"script_file", "script", "file"}),
               label("rb.requirestringmulti"));
  if (type == "linked_login") {
    auto server = rb.GetStringContext(ctx, "server");
    if (!server) return Fail(wrapped(in("missing 'server' field in %s", {"server"}), rb, server.error()));
    std::string login = "0";
    if (rb.Exists("login")) {
      auto l = rb.GetNameContext(ctx, {"login"});
      if (!l) return Fail(wrapped(in("error 'login' field in %s"), rb, l.error()));
      login = *l;
    }
    return base::Sprintf("/linked_server/%s/login/%s", base::Lower(*server), base::Lower(login));
  }
  if (type == "agent_job_step" || type == "agent_job_schedule") {
    auto job = rb.GetStringContext(ctx, "job");
    if (!job) return Fail(wrapped(in("missing 'job' field in %s", {"job"}), rb, job.error()));
    if (type == "agent_job_schedule") return base::Sprintf("/agent/job/%s/schedule", base::Lower(*job));
    auto step = rb.GetInt("step_id");
    if (!step) return Fail(wrapped(in("missing 'step_id' field in %s", {"step_id"}), rb, step.error()));
    return base::Sprintf("/agent/job/%s/step/%d", base::Lower(*job), *step);
  }
  if (type == "server_permission" || type == "server_role_member") {
    auto login = rb.RequireStringContext(ctx, "login");
    if (!login) return Fail(wrapped(in("missing 'login' field in %s", {"login"}), rb, login.error()));
    if (type == "server_permission") {
      auto perm = rb.GetStringContext(ctx, "permission");
      if (!perm) return Fail(wrapped(in("missing 'permission' field in %s", {"permission"}), rb, perm.error()));
      return base::Sprintf("/server_permission/%s/grantee/%s", base::Lower(*perm), base::Lower(*login));
    }
    auto role = rb.RequireStringContext(ctx, "role");
    if (!role) return Fail(wrapped(in("missing 'role' field in %s", {"role"}), rb, role.error()));
    return base::Sprintf("/server_role/%s/member/%s", base::Lower(*role), base::Lower(*login));
  }
  if (auto it = templated().find(type); it != templated().end()) {
    auto urn = render(rb, it->second.tmpl, it->second.required, ctx, LowerValues::yes);
    if (!urn) return Fail(base::Wrap(it->second.label, urn.error()));
    return urn;
  }
  if (type == "database_permission") {
    auto urn = render(rb, databasePermission(), {"database", "permission", "user"}, ctx, LowerValues::no);
    if (!urn) return urn;
    return base::Lower(*urn);
  }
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

Result<std::string> ResourceBlock::buildURNString(std::string_view tmpl, const std::vector<std::string_view>& required,
                                                  const ParseContext& ctx) const {
  auto t = TextTemplate::Parse(tmpl);
  if (!t) return Fail(t.error());
  return render(*this, *t, required, ctx, LowerValues::yes);
}

}  // namespace tessaro::vorn
