// The rows a composite block is read by, and its decoding by them.

#include "vorn/config/block_rows.h"
#include "vorn/types/registry.h"

#include <algorithm>
#include <string>

namespace tessaro::vorn {
namespace {

// The attribute evaluated with ctx and converted to the kind of its row;
// none when it is null or after adding its failure to diags.
std::optional<hcl::Value> evaluate(const hcl::Attributes& attrs, const AttributeSpec& row, const hcl::EvalContext& ctx,
                                   hcl::Diagnostics& diags) {
  // Each kind is read by its typed reader and rewrapped as an hcl::Value of that kind; a list
  // ["a","b"] becomes a List of two Strings.
  switch (row.kind) {
    case AttrKind::Text:
      if (auto v = hcl::ReadText(attrs, row.name, ctx, diags)) return hcl::Value::String(*v);
      return std::nullopt;
    case AttrKind::Bool:
      if (auto v = hcl::ReadBool(attrs, row.name, ctx, diags)) return hcl::Value::Bool(*v);
      return std::nullopt;
    case AttrKind::Number:
      if (auto v = hcl::ReadInt(attrs, row.name, ctx, diags)) return hcl::Value::Int(*v);
      return std::nullopt;
    case AttrKind::List:
      // Every list element must be text; a failed read returns none, with the fault recorded in
      // diags.
      if (auto v = hcl::ReadTextList(attrs, row.name, ctx, diags)) {
        std::vector<hcl::Value> items;
        for (const auto& t : *v) items.push_back(hcl::Value::String(t));
        return hcl::Value::List(std::move(items));
      }
      return std::nullopt;
    case AttrKind::Map:
    // Map and Any leave the switch and fall to ReadAny, which keeps the value as evaluated.
    case AttrKind::Any:
      break;
  }
  return hcl::ReadAny(attrs, row.name, ctx, diags);
}

}  // namespace

BlockRows::BlockRows(std::string_view t, std::vector<std::string_view> f, AttributeList o,
                     std::vector<hcl::BlockSchema> blocks)
    : type(t), filled(std::move(f)), own(std::move(o)) {
  // The schema lists the shared type's attributes, except those the block fills in itself, and
  // then the block's own rows; with an empty type it lists only the own rows.
  if (!type.empty())
    for (const AttributeSpec& a : HandlerAttributeList(type).attributes)
      if (std::find(filled.begin(), filled.end(), a.name) == filled.end())
        schema.attributes.push_back({std::string(a.name)});
  for (const AttributeSpec& a : own.attributes) schema.attributes.push_back({std::string(a.name)});
  schema.blocks = std::move(blocks);
}

// Own rows are searched first, so an own row shadows a same-named row of the shared type.
std::pair<const AttributeSpec*, bool> BlockRows::row(std::string_view name) const {
  for (const AttributeSpec& a : own.attributes)
    if (a.name == name) return {&a, true};
  return {&HandlerAttributeList(type).attribute(name), false};
}

DecodedBlock DecodeByRows(const hcl::Body& body, const BlockRows& rows, std::string_view id,
                          const hcl::EvalContext& ctx, hcl::Diagnostics& diags, const std::optional<hcl::Range>& range) {
  // Content checks the body against the schema. Each attribute it finds is then evaluated and
  // routed to the own or the typed block by its row, given the caller's range or, failing that,
  // the attribute's own.
  DecodedBlock out{NewResourceBlock(std::string(rows.type), std::string(id)),
                   NewResourceBlock(std::string(rows.own.type), std::string(id)), hcl::Content(body, rows.schema, diags)};
  for (const auto& [name, a] : out.content.attributes) {
    auto [row, own] = rows.row(name);
    auto v = evaluate(out.content.attributes, *row, ctx, diags);
    if (v) (own ? out.own : out.typed).AddValue(name, std::move(*v), range.value_or(a.range));
  }
  return out;
}

// A default ParseContext built once on first call and shared by all readers of decoded blocks.
const ParseContext& DecodedContext() {
  static const ParseContext ctx;
  return ctx;
}

}  // namespace tessaro::vorn
