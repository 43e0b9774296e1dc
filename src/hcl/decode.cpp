/*
 * Checks a parsed body against a schema and reads typed attribute values from it. Content checks
 * the attributes first and then the blocks. It reports names outside the schema, missing required
 * attributes, wrong label counts and repeated AtMostOne blocks, and still returns whatever passed.
 * JustAttributes does the same for a body that may hold no blocks. All the Read functions go
 * through read, which looks the attribute up and decodes it through DecodeAttribute; it turns
 * absence, null and reported errors alike into nullopt, so callers must check diags to tell an
 * error from an attribute that is simply absent.
 */
#include "hcl/decode.h"

#include <cmath>

#include "base/format.h"

namespace tessaro::hcl {
namespace {

// Joins names with ", " for messages, e.g. {"type", "name"} gives "type, name"; an empty vector
// gives an empty string.
std::string labelList(const std::vector<std::string>& names) {
  std::string s;
  for (size_t i = 0; i < names.size(); ++i) s += (i ? ", " : "") + names[i];
  return s;
}

// Checks the labels of b against its schema; false when they do not fit.
bool checkLabels(const Block& b, const BlockSchema& s, Diagnostics& diags) {
  size_t want = s.label_names.size();
  // Too many labels: label_ranges[want] is the first label beyond the schema, e.g. two names and
  // three labels points at the third.
  if (b.labels.size() > want) {
    std::string detail =
        want == 0 ? base::Sprintf("No labels are expected for %s blocks.", b.type)
                  : base::Sprintf("Only %d labels (%s) are expected for %s blocks.", want, labelList(s.label_names),
                                  b.type);
    diags.Error(base::Sprintf("Extraneous label for %s", b.type), detail, b.label_ranges[want], b.DefRange());
    return false;
  }
  // Too few labels: the name reported is the first one not given, s.label_names[b.labels.size()],
  // and the error points at the opening brace, which came where that label was due.
  if (b.labels.size() < want) {
    std::string detail = base::Sprintf("All %s blocks must have %d labels (%s).", b.type, want, labelList(s.label_names));
    diags.Error(base::Sprintf("Missing %s for %s", s.label_names[b.labels.size()], b.type), detail,
                b.open_brace_range, b.DefRange());
    return false;
  }
  return true;
}

}  // namespace

BodyContent Content(const Body& body, const BodySchema& schema, Diagnostics& diags) {
  BodyContent out;
  // Set before any check, so callers can place their own errors about missing items at the body's
  // end.
  out.missing_item_range = body.end_range;
  for (const auto& a : body.attributes) {
    bool known = false;
    // An attribute not in the schema is reported and dropped; when a block type of the schema has
    // the same name, the message suggests block syntax instead.
    for (const auto& s : schema.attributes) known = known || s.name == a.name;
    if (!known) {
      bool is_block = false;
      for (const auto& s : schema.blocks) is_block = is_block || s.type == a.name;
      diags.Error("Unsupported argument",
                  is_block ? base::Sprintf("An argument named %q is not expected here. Did you mean to define a block "
                                           "of type %q?",
                                           a.name, a.name)
                           : base::Sprintf("An argument named %q is not expected here.", a.name),
                  a.name_range);
      continue;
    }
    // map::emplace keeps the first attribute of a name; a later one with the same name is not
    // stored.
    out.attributes.emplace(a.name, a);
  }
  for (const auto& s : schema.attributes) {
    // A required attribute is reported only when neither out nor body.Find has it; the error
    // points at the body's end since there is no definition to point at.
    if (s.required && !out.attributes.contains(s.name) && !body.Find(s.name)) {
      diags.Error("Missing required argument",
                  base::Sprintf("The argument %q is required, but no definition was found.", s.name),
                  body.end_range);
    }
  }
  // The first accepted block of each AtMostOne type, so a repeat can say where the earlier one was
  // defined.
  std::map<std::string, const Block*> first_of;
  for (const auto& b : body.blocks) {
    const BlockSchema* bs = nullptr;
    // The loop does not stop at a match, so if the schema lists a type twice, the last entry wins.
    for (const auto& s : schema.blocks) {
      if (s.type == b.type) bs = &s;
    }
    if (!bs) {
      bool is_attr = false;
      for (const auto& s : schema.attributes) is_attr = is_attr || s.name == b.type;
      diags.Error("Unsupported block type",
                  is_attr ? base::Sprintf("Blocks of type %q are not expected here. Did you mean to define "
                                          "argument %q? If so, use the equals sign to assign it a value.",
                                          b.type, b.type)
                          : base::Sprintf("Blocks of type %q are not expected here.", b.type),
                  b.type_range);
      continue;
    }
    // A block with wrong labels is dropped before first_of sees it, so a later well-labelled block
    // of an AtMostOne type is accepted as the first.
    if (!checkLabels(b, *bs, diags)) continue;
    if (bs->occurs == BlockOccurs::AtMostOne) {
      // emplace fails for a type already present and leaves it pointing at the first block, which
      // the message names.
      auto [it, fresh] = first_of.emplace(b.type, &b);
      if (!fresh) {
        diags.Error(base::Sprintf("Duplicate %s block", b.type),
                    base::Sprintf("Only one %s block is allowed. Another was defined at %s.", b.type,
                                  it->second->DefRange().String()),
                    b.DefRange());
        continue;
      }
    }
    // Blocks are copied in source order, with every block of a Many type kept.
    out.blocks.push_back(b);
  }
  return out;
}

Attributes JustAttributes(const Body& body, Diagnostics& diags) {
  Attributes out;
  for (const auto& b : body.blocks) {
    // Every block is reported, but the attributes are still returned so the caller can go on.
    diags.Error(base::Sprintf("Unexpected %q block", b.type), "Blocks are not allowed here.", b.type_range);
  }
  // As in Content, the first attribute of a name is kept.
  for (const auto& a : body.attributes) out.emplace(a.name, a);
  return out;
}

std::optional<Value> DecodeAttribute(const Attribute& attr, const Type& type, const EvalContext& ctx,
                                     Diagnostics& diags) {
  // Failure is judged by a rise in ErrorCount, because Evaluate returns a plain Value even when it
  // fails; warnings do not count.
  size_t before = diags.ErrorCount();
  Value v = Evaluate(*attr.expr, ctx, diags);
  if (diags.ErrorCount() > before) return std::nullopt;
  auto c = Convert(v, type);
  // The error from Convert becomes the detail, and both the expression and the whole attribute are
  // given as ranges.
  if (!c) {
    diags.Error("Incorrect attribute value type",
                base::Sprintf("Inappropriate value for attribute %q: %s.", attr.name, c.error().Message()),
                attr.expr->range, attr.range);
    return std::nullopt;
  }
  return std::move(*c);
}

namespace {

// The converted value of a present, non-null attribute.
std::optional<Value> read(const Attributes& attrs, std::string_view name, const Type& type, const EvalContext& ctx,
                          Diagnostics& diags, const Attribute** found = nullptr) {
  // A missing attribute gives nullopt with no diagnostic.
  auto it = attrs.find(std::string(name));
  if (it == attrs.end()) return std::nullopt;
  // found is set before decoding, so a caller can still point at the attribute when its own later
  // check fails.
  if (found) *found = &it->second;
  auto v = DecodeAttribute(it->second, type, ctx, diags);
  // A null value is treated like an absent attribute and adds no diagnostic.
  if (!v || v->IsNull()) return std::nullopt;
  return v;
}

}  // namespace

std::optional<std::string> ReadText(const Attributes& attrs, std::string_view name, const EvalContext& ctx,
                                    Diagnostics& diags) {
  auto v = read(attrs, name, Type::String(), ctx, diags);
  if (!v) return std::nullopt;
  return v->AsString();
}

std::optional<bool> ReadBool(const Attributes& attrs, std::string_view name, const EvalContext& ctx,
                             Diagnostics& diags) {
  auto v = read(attrs, name, Type::Bool(), ctx, diags);
  if (!v) return std::nullopt;
  return v->AsBool();
}

std::optional<std::int64_t> ReadInt(const Attributes& attrs, std::string_view name, const EvalContext& ctx,
                                    Diagnostics& diags) {
  const Attribute* attr = nullptr;
  // read fills attr whenever it returns a value, so attr is set wherever it is used below.
  auto v = read(attrs, name, Type::Number(), ctx, diags, &attr);
  if (!v) return std::nullopt;
  const Number& n = v->AsNumber();
  // A whole number that is not IsInt must be beyond 64 bits: e.g. 1e20 truncates to itself and
  // gets the range message, while 2.5 does not and gets the whole-number message.
  if (!n.IsInt()) {
    std::string why = std::trunc(n.AsDouble()) == n.AsDouble()
                          ? "the number is out of range for a 64-bit whole number"
                          : "a whole number is required";
    diags.Error("Incorrect attribute value type",
                base::Sprintf("Inappropriate value for attribute %q: %s.", attr->name, why), attr->expr->range,
                attr->range);
    return std::nullopt;
  }
  return n.AsInt();
}

std::optional<std::vector<std::string>> ReadTextList(const Attributes& attrs, std::string_view name,
                                                     const EvalContext& ctx, Diagnostics& diags) {
  auto v = read(attrs, name, Type::List(Type::String()), ctx, diags);
  if (!v) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& e : v->Elements()) {
    // Any null element rejects the whole list; the attribute is looked up again for the message,
    // since read does not hand it back here.
    if (e.IsNull()) {
      const Attribute& a = attrs.find(std::string(name))->second;
      diags.Error("Incorrect attribute value type",
                  base::Sprintf("Inappropriate value for attribute %q: the list must not hold null.", a.name),
                  a.expr->range, a.range);
      return std::nullopt;
    }
    out.push_back(e.AsString());
  }
  return out;
}

std::optional<Value> ReadAny(const Attributes& attrs, std::string_view name, const EvalContext& ctx,
                             Diagnostics& diags) {
  // Null and absence both give nullopt here too, as they do for the typed reads.
  return read(attrs, name, Type::Any(), ctx, diags);
}

}  // namespace tessaro::hcl
