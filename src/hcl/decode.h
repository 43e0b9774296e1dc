#pragma once
// Decoding bodies against a schema: which attributes and blocks a body may
// hold, and typed reads of attributes that keep an absent attribute apart
// from an empty one.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hcl/ast.h"
#include "hcl/convert.h"
#include "hcl/diagnostic.h"
#include "hcl/eval.h"

namespace tessaro::hcl {

struct AttributeSchema {
  std::string name;
  bool required = false;
};

/// How many blocks of a type a body may hold.
enum class BlockOccurs { Many, AtMostOne };

struct BlockSchema {
  std::string type;
  /// The names of the labels; every block of the type has exactly these.
  std::vector<std::string> label_names;
  BlockOccurs occurs = BlockOccurs::Many;
};

/// What a body may contain.
struct BodySchema {
  std::vector<AttributeSchema> attributes;
  std::vector<BlockSchema> blocks;
};

/// The attributes of a body by name.
using Attributes = std::map<std::string, Attribute>;

/// A body's content checked against a schema.
struct BodyContent {
  Attributes attributes;
  /// The blocks of the schema's types, in source order.
  std::vector<Block> blocks;
  /// Where a missing attribute would have been written: the body's end.
  Range missing_item_range;
};

/// The content of body under schema. Reported: an attribute or a block
/// type outside the schema, a missing required attribute, missing or
/// extra labels, a second block of an AtMostOne type. What passes the
/// checks is returned even when others fail.
BodyContent Content(const Body& body, const BodySchema& schema, Diagnostics& diags);

/// The attributes of a body that may hold no blocks; a block is reported.
Attributes JustAttributes(const Body& body, Diagnostics& diags);

/// Evaluates attr with ctx and converts it to type; nullopt after
/// reporting an error.
std::optional<Value> DecodeAttribute(const Attribute& attr, const Type& type, const EvalContext& ctx,
                                     Diagnostics& diags);

/// Typed reads of the attribute name: nullopt when it is absent or null,
/// or after reporting an evaluation or conversion error (check diags).
std::optional<std::string> ReadText(const Attributes& attrs, std::string_view name, const EvalContext& ctx,
                                    Diagnostics& diags);
std::optional<bool> ReadBool(const Attributes& attrs, std::string_view name, const EvalContext& ctx,
                             Diagnostics& diags);
/// A whole number: a fraction or a number beyond 64 bits is an error.
std::optional<std::int64_t> ReadInt(const Attributes& attrs, std::string_view name, const EvalContext& ctx,
                                    Diagnostics& diags);
std::optional<std::vector<std::string>> ReadTextList(const Attributes& attrs, std::string_view name,
                                                     const EvalContext& ctx, Diagnostics& diags);
/// The value as evaluated, unconverted.
std::optional<Value> ReadAny(const Attributes& attrs, std::string_view name, const EvalContext& ctx,
                             Diagnostics& diags);

}  // namespace tessaro::hcl
