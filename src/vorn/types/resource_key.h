#pragma once
// The pieces each resource type's key rule is made of. A key is the
// resource's identity with its names as written: two resources of a
// target are one only when their keys are the same text, and the objects
// they create are then compared as the server's collation compares names
// (by the check before sending). The URN is the key in lower case, as
// depends_on names it. A read's fault is said as the block's handler names
// it and only once: by the read itself, or by the type's rows where they
// give a text for a missing attribute.

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "vorn/kit/attribute_lists.h"
#include "vorn/config/parse_context.h"
#include "vorn/config/resource_block.h"
#include "vorn/config/text_template.h"

namespace tessaro::vorn {

/// The context that evaluates literally: the reads of a key that take no
/// variables.
const ParseContext& LiteralContext();

/// prefix followed by the name, or the name's failure.
base::Result<std::string> KeyOf(std::string_view prefix, base::Result<std::string> name);

/// The object's name as the type's rows name it: the first present of the
/// rows' name attributes (with ctx's variables), else the resource id.
base::Result<std::string> OwnName(const ResourceBlock& rb, const ParseContext& ctx);

/// The key prefix + the literal name attribute, else the id.
base::Result<std::string> NamedKey(const ResourceBlock& rb, std::string_view prefix);

/// The trimmed text of a required attribute; missing, the rows' text for
/// it when they give one, else the read's own.
base::Result<std::string> RequiredText(const ResourceBlock& rb, const ParseContext& ctx, const AttributeList& rows,
                                       std::string_view name);

/// A key template of the program's own, known to parse.
TextTemplate KeyTemplate(std::string_view text);

/// The key rendered from tmpl over the block's text attributes (with ctx's
/// variables), once each attribute of required is present; an attribute
/// the template names that does not evaluate is the key's fault.
base::Result<std::string> RenderedKey(const ResourceBlock& rb, const ParseContext& ctx, const TextTemplate& tmpl,
                                      const std::vector<std::string_view>& required);

}  // namespace tessaro::vorn
