// The attributes of one resource evaluated against its type's list, before
// any statement: the kind, the fixed set, the length and the ensure that
// its handler could never carry out.

#include <algorithm>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/utf8.h"
#include "hcl/diagnostic.h"
#include "hcl/eval.h"
#include "hcl/value.h"
#include "vorn/handlers/attribute_lists.h"
#include "vorn/name_length.h"

namespace tessaro::vorn {
namespace {

// A context without variables: the attributes a handler reads literally.
const ParseContext& literalCheckContext() {
  static const ParseContext ctx;
  return ctx;
}

// The template with its placeholders filled; the texts filled in are never
// read as a template themselves.
std::string fillRefusalText(std::string_view tmpl, std::string_view attr, std::string_view value,
                            std::string_view objectName) {
  std::string out;
  for (size_t i = 0; i < tmpl.size();) {
    size_t open = tmpl.find('{', i);
    size_t close = open == std::string_view::npos ? open : tmpl.find('}', open);
    if (close == std::string_view::npos) {
      out.append(tmpl.substr(i));
      break;
    }
    out.append(tmpl.substr(i, open - i));
    std::string_view key = tmpl.substr(open + 1, close - open - 1);
    if (key == "value")
      out.append(value);
    else if (key == "lower")
      out.append(base::Lower(value));
    else if (key == "name")
      out.append(objectName);
    else if (key == "attr")
      out.append(attr);
    else
      out.append(tmpl.substr(open, close - open + 1));
    i = close + 1;
  }
  return out;
}

bool inFixedSet(const AttributeSpec& spec, std::string_view text) {
  for (std::string_view v : spec.values)
    if (spec.letters == Letters::AnyCase ? base::EqualFold(v, text) : v == text) return true;
  return false;
}

// The untrimmed text of an attribute known to evaluate to a text: the
// value the handlers that read the map of texts compare.
std::string untrimmedText(const hcl::Attribute& a, const hcl::EvalContext& ctx) {
  hcl::Diagnostics diags;
  hcl::Value v = hcl::Evaluate(*a.expr, ctx, diags);
  return !diags.HasErrors() && v.kind() == hcl::Kind::String ? v.AsString() : std::string();
}

// The object's name for messages: the first of the list's name attributes
// that reads as a text, else the resource id.
std::string objectNameForChecks(const ResourceBlock& rb, const AttributeList& list, const ParseContext& ctx) {
  if (list.nameAttributes.empty()) return rb.ResourceID;
  auto name = rb.GetNameContext(ctx, list.nameAttributes);
  return name ? *name : rb.ResourceID;
}

// Evaluates one present attribute as its handler reads it; a failure of
// the evaluation or of the kind is the accessor's own error.
base::Error checkAttributeKind(const ResourceBlock& rb, const AttributeSpec& spec, const ParseContext& ctx) {
  const ParseContext& used = spec.reading == Reading::Variables ? ctx : literalCheckContext();
  switch (spec.kind) {
    case AttrKind::Text: {
      auto v = rb.GetStringContext(used, spec.name);
      return v ? base::Error() : v.error();
    }
    case AttrKind::Bool: {
      auto v = rb.GetBool(spec.name);
      return v ? base::Error() : v.error();
    }
    case AttrKind::Number: {
      auto v = rb.MaybeIntContext(used, spec.name);
      return v ? base::Error() : v.error();
    }
    case AttrKind::List: {
      auto v = rb.GetStringArrayContext(used, spec.name);
      return v ? base::Error() : v.error();
    }
    case AttrKind::Map:
      return rb.FieldAsMapOfStrings(used, spec.name).err;
    case AttrKind::Any:
      break;
  }
  return {};
}

}  // namespace

base::Error AttributeSpec::CheckText(std::string_view text, std::string_view objectName, bool blankMatters) const {
  std::string trimmed = base::TrimSpace(text);
  if (!blank.empty() && blankMatters && trimmed.empty())
    return base::New(fillRefusalText(blank, name, text, objectName));
  if (!values.empty() && !(trimmed.empty() && !blank.empty()) && !inFixedSet(*this, text)) {
    if (!outsideSet.empty()) return base::New(fillRefusalText(outsideSet, name, text, objectName));
    return base::Errorf("invalid %s: '%s'; want %s%s", name, text, JoinedSet(values),
                        letters == Letters::AnyCase ? " (any case)" : "");
  }
  if (maxLength > 0) {
    std::string_view measured = asWritten ? text : std::string_view(trimmed);
    size_t length = unit == LengthUnit::CodePoints ? base::RuneCount(measured) : NameLength(measured);
    if (length > maxLength) {
      if (!tooLong.empty()) return base::New(fillRefusalText(tooLong, name, text, objectName));
      return base::Errorf("'%s' is longer than %d characters, the most the server keeps", name, maxLength);
    }
  }
  return {};
}

std::vector<base::Error> CheckAttributes(const ResourceBlock& rb, const ParseContext& ctx) {
  std::vector<base::Error> out;
  const auto& lists = HandlerAttributeLists();
  auto it = std::find_if(lists.begin(), lists.end(), [&](const AttributeList& l) { return l.type == rb.ResourceType; });
  if (it == lists.end()) return out;
  const AttributeList& list = *it;
  if (!list.ensures.empty() && std::find(list.ensures.begin(), list.ensures.end(), rb.Ensure) == list.ensures.end())
    out.push_back(base::New(std::string(list.ensureRefused)));
  std::string objectName;
  bool named = false;
  for (const AttributeSpec& spec : list.attributes) {
    const hcl::Attribute* a = rb.GetAttribute(spec.name);
    if (a == nullptr || spec.reading == Reading::Unread) continue;
    if (base::Error err = checkAttributeKind(rb, spec, ctx)) {
      out.push_back(err);
      continue;
    }
    if (spec.kind != AttrKind::Text) continue;
    if (spec.values.empty() && spec.maxLength == 0 && spec.blank.empty()) continue;
    if (!named) {
      objectName = objectNameForChecks(rb, list, ctx);
      named = true;
    }
    const hcl::EvalContext& used = spec.reading == Reading::Variables ? ctx.Context : literalCheckContext().Context;
    if (base::Error err = spec.CheckText(untrimmedText(*a, used), objectName, rb.Ensure != "absent"))
      out.push_back(err);
  }
  return out;
}

}  // namespace tessaro::vorn
