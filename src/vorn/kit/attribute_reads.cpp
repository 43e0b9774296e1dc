// Reading a resource block's attributes: evaluation in the two modes, the
// kind checks, and the name lookups built on them, each giving its fault as
// a value; and the block's field checks, which evaluate nothing.

#include <algorithm>
#include <optional>

#include "base/format.h"
#include "base/nearest.h"
#include "base/utf8.h"
#include "hcl/diagnostic.h"
#include "hcl/eval.h"
#include "hcl/value.h"
#include "vorn/kit/attribute_reads.h"
#include "vorn/kit/attribute_lists.h"
#include "vorn/config/resource_block.h"
#include "vorn/types/registry.h"

namespace tessaro::vorn {

const base::Error ErrUnknownAttribute = base::New("unknown attribute");

namespace {

using Names = std::vector<std::string_view>;

// Evaluating with no variables at all: every reference is an error.
const hcl::EvalContext& literal() {
  static const hcl::EvalContext ctx;
  return ctx;
}

// The fault cause of attribute a, placed where a is written.
std::unexpected<Fault> at(const hcl::Attribute& a, base::Error cause) {
  return std::unexpected<Fault>(Fault::At(a, std::move(cause)));
}

// A fault about the attribute name whose message gives no place of it.
std::unexpected<Fault> about(std::string_view name, base::Error cause) {
  Fault f(std::move(cause));
  f.attribute = name;
  return std::unexpected<Fault>(std::move(f));
}

// A present attribute that the type's handler does not read, and the name
// asked for that it is nearest to: likely that name misspelt.
struct Misspelt {
  std::string_view unread, meant;
  size_t distance = 0;
};

// The unread attribute nearest to one of names; none when there is none,
// or when the type has no handler or passes other attributes on.
std::optional<Misspelt> misspelt(const ResourceBlock& rb, const Names& names) {
  const TypeDescription* type = FindResourceType(rb.ResourceType);
  if (type == nullptr) return std::nullopt;
  const AttributeList* list = &type->rows();
  // Every other attribute of a script is one of its scripting variables.
  if (list->others == OtherAttributes::ScriptVariables || names.empty()) return std::nullopt;
  std::optional<Misspelt> best;
  for (const auto& [present, attr] : rb.Attributes) {
    bool read = std::any_of(list->attributes.begin(), list->attributes.end(),
                            [&](const AttributeSpec& a) { return a.name == present; });
    if (read || present == "ensure") continue;
    for (auto n : names) {
      size_t d = base::EditDistance(present, n);
      if (!best || d < best->distance) best = Misspelt{present, n, d};
    }
  }
  return best;
}

// When a required attribute is missing, the unread attribute that likely
// misspells it, as " (<type> does not read '<x>': a misspelling of
// '<name>'?)"; empty when there is none.
std::string misspeltAttributeHint(const ResourceBlock& rb, const Names& names) {
  auto m = misspelt(rb, names);
  if (!m) return "";
  return base::Sprintf(" (%s does not read '%s': a misspelling of '%s'?)", rb.ResourceType, m->unread, m->meant);
}

// A required attribute that is absent. When a present attribute the type
// does not read is near enough to be it misspelt, that attribute is the
// fault, said as unknown (ErrUnknownAttribute); else the missing one is,
// with the unread attribute that may misspell it.
base::Error missing(const ResourceBlock& rb, std::string_view name) {
  if (auto m = misspelt(rb, {name}); m && !base::Nearest(m->meant, {std::string(m->unread)}).empty())
    return base::WrapAs(ErrUnknownAttribute, base::Errorf("'%s' (%s does not read it): a misspelling of '%s'?",
                                                          m->unread, rb.ResourceType, m->meant));
  return base::Errorf("missing attribute: %s%s", name, misspeltAttributeHint(rb, {name}));
}

base::Error kindError(std::string_view want, const hcl::Value& v) {
  return base::Errorf("%s is required, got %s", want, v.TypeName());
}

// The value of the attribute; a failure is placed at it.
Read<hcl::Value> eval(const hcl::Attribute& a, const hcl::EvalContext& ctx) {
  hcl::Diagnostics diags;
  hcl::Value v = hcl::Evaluate(*a.expr, ctx, diags);
  if (diags.HasErrors()) return at(a, diags.AsError());
  return v;
}

// The untrimmed text of a present attribute.
Read<std::string> text(const hcl::Attribute& a, const hcl::EvalContext& ctx) {
  auto v = eval(a, ctx);
  if (!v) return std::unexpected(v.error());
  if (v->kind() != hcl::Kind::String) return at(a, kindError("a string", *v));
  return v->AsString();
}

// The text of the attribute, trimmed when trim is set; absent is an error
// or, with absent_ok, the empty text.
Read<std::string> textOf(const ResourceBlock& rb, const hcl::EvalContext& ctx, std::string_view name, bool absent_ok,
                         bool trim = true) {
  const hcl::Attribute* a = rb.GetAttribute(name);
  if (!a) {
    if (absent_ok) return std::string();
    return about(name, missing(rb, name));
  }
  auto s = text(*a, ctx);
  if (!s || !trim) return s;
  return base::TrimSpace(*s);
}

Read<std::string> required(const ResourceBlock& rb, const hcl::EvalContext& ctx, std::string_view name) {
  auto s = textOf(rb, ctx, name, false);
  if (s && s->empty()) return at(*rb.GetAttribute(name), base::Errorf("'%s' cannot be empty", name));
  return s;
}

Read<bool> boolean(const ResourceBlock& rb, std::string_view name, bool absent_ok) {
  const hcl::Attribute* a = rb.GetAttribute(name);
  if (!a) {
    if (absent_ok) return false;
    return about(name, missing(rb, name));
  }
  auto v = eval(*a, literal());
  if (!v) return std::unexpected(v.error());
  if (v->kind() != hcl::Kind::Bool) return at(*a, kindError("a bool", *v));
  return v->AsBool();
}

Read<std::int64_t> whole(const hcl::Attribute& a, const hcl::EvalContext& ctx) {
  auto v = eval(a, ctx);
  if (!v) return std::unexpected(v.error());
  if (v->kind() != hcl::Kind::Number) return at(a, kindError("a whole number", *v));
  if (!v->AsNumber().IsInt())
    return at(a, base::Errorf("a whole number of 64 bits is required, got %s", v->AsNumber().String()));
  return v->AsNumber().AsInt();
}

std::map<std::string, std::string> mapOfStrings(const ResourceBlock& rb, const hcl::EvalContext& ctx) {
  std::map<std::string, std::string> out;
  for (const auto& [name, attr] : rb.Attributes) {
    hcl::Diagnostics diags;
    hcl::Value v = hcl::Evaluate(*attr.expr, ctx, diags);
    if (!diags.HasErrors() && v.kind() == hcl::Kind::String) out.emplace(name, v.AsString());
  }
  return out;
}

base::Error noNames() { return base::New("at least one field is required"); }

base::Error missingOrEmpty(const ResourceBlock& rb, const Names& names) {
  return base::Errorf("'%s' is missing or empty%s", names.front(), misspeltAttributeHint(rb, names));
}

Read<std::string> name(const ResourceBlock& rb, const hcl::EvalContext& ctx, const Names& names) {
  if (names.empty()) return std::unexpected<Fault>(noNames());
  for (auto n : names) {
    if (!rb.Exists(n)) continue;
    auto s = required(rb, ctx, n);
    if (!s) return std::unexpected(s.error().Wrapped("rb.requirestring"));
    return s;
  }
  if (!rb.ResourceID.empty()) return rb.ResourceID;
  return std::unexpected<Fault>(missingOrEmpty(rb, names));
}

Read<std::string> multi(const ResourceBlock& rb, const hcl::EvalContext& ctx, const Names& names) {
  if (names.empty()) return std::unexpected<Fault>(noNames());
  for (auto n : names) {
    if (!rb.Exists(n)) continue;
    auto s = textOf(rb, ctx, n, true);
    if (!s) return std::unexpected(s.error().Wrapped("rb.maybestring"));
    if (!s->empty()) return s;
  }
  return std::unexpected<Fault>(missingOrEmpty(rb, names));
}


}  // namespace

Read<std::string> ReadText(const ResourceBlock& rb, const ParseContext& ctx, std::string_view name, bool trim) {
  return textOf(rb, ctx.Context, name, false, trim);
}

Read<std::string> ReadNonEmpty(const ResourceBlock& rb, const ParseContext& ctx, std::string_view name) {
  return required(rb, ctx.Context, name);
}

Read<std::string> ReadName(const ResourceBlock& rb, const ParseContext& ctx, const Names& names) {
  return name(rb, ctx.Context, names);
}

Read<std::string> ReadFirstOf(const ResourceBlock& rb, const ParseContext& ctx, const Names& names) {
  return multi(rb, ctx.Context, names);
}

Read<bool> ReadBool(const ResourceBlock& rb, std::string_view name) { return boolean(rb, name, false); }

Read<std::int64_t> ReadNumber(const ResourceBlock& rb, const ParseContext& ctx, std::string_view name) {
  const hcl::Attribute* a = rb.GetAttribute(name);
  if (!a) return 0;
  return whole(*a, ctx.Context);
}

Read<std::vector<std::string>> ReadList(const ResourceBlock& rb, const ParseContext& ctx, std::string_view name) {
  const hcl::Attribute* a = rb.GetAttribute(name);
  if (!a) return about(name, missing(rb, name));
  auto v = eval(*a, ctx.Context);
  if (!v) return std::unexpected(v.error());
  if (!v->IsSequence()) return at(*a, kindError("a list", *v));
  std::vector<std::string> out;
  out.reserve(v->Length());
  for (size_t i = 0; i < v->Length(); ++i) {
    const hcl::Value& e = v->Elements()[i];
    if (e.kind() != hcl::Kind::String) return at(*a, base::Errorf("element %d: %s", i, kindError("a string", e)));
    out.push_back(e.AsString());
  }
  return out;
}

std::pair<std::map<std::string, std::string>, std::optional<Fault>> ReadMap(const ResourceBlock& rb,
                                                                          const ParseContext& ctx,
                                                                          std::string_view name) {
  std::pair<std::map<std::string, std::string>, std::optional<Fault>> out;
  auto& [entries, fault] = out;
  const hcl::Attribute* a = rb.GetAttribute(name);
  if (!a) {
    fault = about(name, missing(rb, name)).error();
    return out;
  }
  auto v = eval(*a, ctx.Context);
  if (!v) {
    fault = v.error();
    return out;
  }
  if (v->IsSequence() && v->Length() == 0) return out;
  if (!v->IsMapping()) {
    fault = about(name, base::Errorf("'%s' isn't a map", name)).error();
    return out;
  }
  // Keys come in byte order, so the entry that stops the read is the same
  // from run to run.
  for (size_t i = 0; i < v->Length(); ++i) {
    const std::string& key = v->Keys()[i];
    const hcl::Value& e = v->Elements()[i];
    if (e.kind() != hcl::Kind::String) {
      fault = about(name, base::Errorf("not a string: %s: %s: %s", kindError("a string", e), name, key)).error();
      return out;
    }
    entries.emplace(key, e.AsString());
  }
  return out;
}

std::map<std::string, std::string> ReadTexts(const ResourceBlock& rb, const ParseContext& ctx) {
  return mapOfStrings(rb, ctx.Context);
}

Read<std::map<std::string, std::string>> ReadTextsOf(const ResourceBlock& rb, const ParseContext& ctx,
                                                     const std::vector<std::string_view>& names) {
  std::map<std::string, std::string> out;
  for (auto name : names) {
    const hcl::Attribute* a = rb.GetAttribute(name);
    if (!a) continue;
    auto v = eval(*a, ctx.Context);
    if (!v) return std::unexpected(v.error());
    if (v->kind() == hcl::Kind::String) out.emplace(name, v->AsString());
  }
  return out;
}

Read<std::string> ReadOwnName(const ResourceBlock& rb) {
  if (rb.Exists("name")) return required(rb, literal(), "name");
  if (!rb.ResourceID.empty()) return rb.ResourceID;
  return std::unexpected<Fault>(base::New("resource name or attribute 'name' is required"));
}

}  // namespace tessaro::vorn
