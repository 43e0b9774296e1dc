/*
 * Builds the parts of each type's key rule: a prefix joined to a name, the resource's own name, a
 * required text, and a key rendered from a template. Each read's result passes through SaidBy with
 * its block, and a failed name passes through KeyOf unchanged.
 */
#include "vorn/types/resource_key.h"

#include "base/format.h"
#include "base/utf8.h"
#include "vorn/kit/attribute_reads.h"
#include "vorn/types/registry.h"
#include "vorn/types/server_role.h"
#include "vorn/run/dispatch.h"

namespace tessaro::vorn {

const ParseContext& LiteralContext() {
  // Default-constructed once and shared by every key read that takes no variables.
  static const ParseContext ctx;
  return ctx;
}

base::Result<std::string> KeyOf(std::string_view prefix, base::Result<std::string> name) {
  if (!name) return name;
  return std::string(prefix) + *name;
}

base::Result<std::string> OwnName(const ResourceBlock& rb, const ParseContext& ctx) {
  // The attributes that hold the name come from the type's registered rows, so an unregistered
  // type ends the process.
  return SaidBy(rb, ReadName(rb, ctx, HandlerAttributeList(rb.ResourceType).nameAttributes));
}

base::Result<std::string> NamedKey(const ResourceBlock& rb, std::string_view prefix) {
  return KeyOf(prefix, SaidBy(rb, ReadOwnName(rb)));
}

base::Result<std::string> RequiredText(const ResourceBlock& rb, const ParseContext& ctx, const AttributeList& rows,
                                       std::string_view name) {
  auto text = SaidBy(rb, ReadText(rb, ctx, name, true));
  // Only an absent attribute gets the rows' own text; a present one that fails keeps the read's
  // fault.
  if (text || rb.Exists(name) || base::Is(text.error(), ErrUnknownAttribute)) return text;
  if (std::string_view own = rows.attribute(name).missing; !own.empty()) return base::Fail(base::New(std::string(own)));
  return text;
}

TextTemplate KeyTemplate(std::string_view text) { return TextTemplate::Parse(text).value(); }

base::Result<std::string> RenderedKey(const ResourceBlock& rb, const ParseContext& ctx, const TextTemplate& tmpl,
                                      const std::vector<std::string_view>& required) {
  // A missing required attribute fails before any template attribute is read.
  if (auto err = rb.requiredFields(required)) return base::Fail(err);
  auto texts = SaidBy(rb, ReadTextsOf(rb, ctx, tmpl.Names()));
  if (!texts) return base::Fail(texts.error());
  return tmpl.Render(*texts);
}


}  // namespace tessaro::vorn
