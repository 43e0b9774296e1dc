/*
 * Checks that each server-object name a resource sends fits kMaxNameLength, measured after
 * base::ToUTF16 rather than in bytes. A fixed table gives each resource type its names, each taken
 * from the first present of several attributes or, for some, from the resource id.
 * CheckNameLengths finds the type's entry, reads the block's text attributes once, and returns the
 * first name that is too long. A meta block holding a job is checked by its own fields instead,
 * counting steps and schedules from 1. A type without an entry passes.
 */
#include "vorn/name_length.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/utf8.h"
#include "vorn/job_block.h"

namespace tessaro::vorn {
namespace {

// One name a resource gives: the first present of attrs, else (when id is
// set) the resource id.
struct Name {
  // Tried in order; the first attribute that exists is the only one measured.
  std::vector<std::string_view> attrs;
  // When none of attrs exists, the resource id is measured in their place.
  bool id = false;
};

struct Entry {
  std::string_view type;
  std::vector<Name> names;
};

// A name taken only from attr, with no fallback to the id.
Name named(std::string_view attr) { return {{attr}, false}; }

// The names of server objects each resource type sends, as its handler
// reads them.
const std::array<Entry, 19>& entries() {
  // Names are checked in the listed order, so the first too long one in that order is reported; a
  // login with neither name nor login set is measured by its id.
  static const std::array<Entry, 19> e{{
      {"login", {{{"name", "login"}, true}, named("default_database")}},
      {"database", {{{"name", "database"}, true}, named("owner")}},
      {"query_store", {{{"database"}, true}}},
      {"database_user", {named("user"), named("database"), named("login"), named("default_schema")}},
      {"database_role", {named("role"), named("database"), named("owner")}},
      {"schema", {named("schema"), named("database"), named("owner")}},
      {"database_role_member", {named("database"), named("user"), named("role")}},
      {"server_role_member", {named("login"), named("role")}},
      {"server_permission", {named("login")}},
      {"database_permission", {named("database"), named("user")}},
      {"schema_permission", {named("database"), named("schema"), named("user")}},
      {"object_permission", {named("database"), named("schema"), named("object"), named("user")}},
      {"linked_server", {{{"name"}, true}}},
      {"linked_login", {{{"server"}, true}, named("login"), named("remote_login")}},
      {"agent_job", {{{"job"}, true}, named("owner"), named("operator")}},
      {"agent_job_step", {named("job"), named("step"), named("database")}},
      {"agent_job_schedule", {named("job"), {{"schedule"}, true}}},
      {"agent_alert", {{{"name"}, true}, named("job_name"), named("database"), named("email_operators")}},
      {"agent_operator", {{{"name"}, true}}},
  }};
  return e;
}

base::Error tooLong(std::string_view file, std::string_view what, std::string_view type, std::string_view id) {
  return base::Errorf("file: '%s': %s is longer than %d characters for %s::%s", file, what, kMaxNameLength, type, id);
}

// Length as NameLength gives it, the size of the text after base::ToUTF16.
bool fits(std::string_view text) { return NameLength(text) <= kMaxNameLength; }

// The job block's names: the job, its owner and operator, each step's
// name, database and proxy, each schedule's name.
std::optional<std::string> longJobName(const JobBlock& jb) {
  if (!fits(jb.Label)) return "the job name";
  if (jb.Owner && !fits(*jb.Owner)) return "'owner'";
  if (jb.Operator && !fits(*jb.Operator)) return "'operator'";
  for (size_t i = 0; i < jb.Steps.size(); ++i) {
    const JobStepBlock& s = jb.Steps[i];
    // A step without a Name is measured by its block label; i + 1 makes the message count steps
    // from 1.
    if (!fits(s.Name.value_or(s.Label))) return base::Sprintf("the name of step %d", i + 1);
    if (s.Database && !fits(*s.Database)) return base::Sprintf("the database of step %d", i + 1);
    if (s.Proxy && !fits(*s.Proxy)) return base::Sprintf("the proxy of step %d", i + 1);
  }
  for (size_t i = 0; i < jb.Schedules.size(); ++i) {
    const JobScheduleBlock& s = jb.Schedules[i];
    if (!fits(s.Name.value_or(s.Label))) return base::Sprintf("the name of schedule %d", i + 1);
  }
  return std::nullopt;
}

// Whether the attribute, a text or a list of texts, holds a text that is
// too long. An attribute that reads as neither is left alone.
bool attributeTooLong(const ResourceBlock& rb, const ParseContext& ctx,
                      const std::map<std::string, std::string>& texts, std::string_view attr) {
  // A text attribute is judged from the map the caller read once; only an attribute not in it is
  // read again as a list of texts.
  if (auto it = texts.find(std::string(attr)); it != texts.end()) return !fits(it->second);
  auto list = rb.GetStringArrayContext(ctx, attr);
  // Any one item too long fails the list; an attribute that reads as no list passes.
  return list && !std::all_of(list->begin(), list->end(), fits);
}

}  // namespace

size_t NameLength(std::string_view text) { return base::ToUTF16(text).size(); }

base::Error CheckNameLengths(const ResourceBlock& rb, const ParseContext& ctx, std::string_view file) {
  if (rb.ResourceType == "meta") {
    const auto* jb = dynamic_cast<const JobBlock*>(rb.MetaBlock.get());
    // A meta block that is not a job block has no names checked.
    if (!jb) return {};
    if (auto what = longJobName(*jb)) return tooLong(file, *what, "job", jb->Label);
    return {};
  }
  const auto& table = entries();
  auto e = std::find_if(table.begin(), table.end(), [&](const Entry& x) { return x.type == rb.ResourceType; });
  if (e == table.end()) return {};
  auto texts = rb.GetMapOfStringsContext(ctx);
  for (const Name& n : e->names) {
    auto present = std::find_if(n.attrs.begin(), n.attrs.end(), [&](std::string_view a) { return rb.Exists(a); });
    if (present != n.attrs.end()) {
      // Only the first present attribute is measured, even when a later one in the list is set and
      // longer.
      if (attributeTooLong(rb, ctx, texts, *present))
        return tooLong(file, base::Sprintf("'%s'", *present), rb.ResourceType, rb.ResourceID);
    } else if (n.id && !fits(rb.ResourceID)) {
      return tooLong(file, "the name", rb.ResourceType, rb.ResourceID);
    }
  }
  return {};
}

}  // namespace tessaro::vorn
