#pragma once
// The rows a composite block is read by. A block, or a sub-block, takes the
// attributes of one resource type (the job block those of agent_job, a
// login block those of login) with that type's rows, and has rows of its
// own for what no resource type has; its schema is made of those rows, and
// each attribute is evaluated with the target's variables and converted to
// its row's kind when the block is decoded.

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "hcl/ast.h"
#include "hcl/decode.h"
#include "hcl/diagnostic.h"
#include "hcl/eval.h"
#include "vorn/kit/attribute_lists.h"
#include "vorn/kit/attribute_reader.h"
#include "vorn/config/parse_context.h"
#include "vorn/config/resource_block.h"

namespace tessaro::vorn {

/// The rows of one kind of composite block or sub-block.
struct BlockRows {
  std::string_view type;                 // the resource type it shares rows with; "" for none
  std::vector<std::string_view> filled;  // attributes of that type the block fills in itself
  AttributeList own;                     // the rows no resource type has
  hcl::BodySchema schema;                // the attributes of both, but those filled in, and the sub-blocks

  BlockRows(std::string_view type, std::vector<std::string_view> filled, AttributeList own,
            std::vector<hcl::BlockSchema> blocks);

  /// The row of the attribute name, and whether it is one of the block's
  /// own; the name must be one of the schema's.
  std::pair<const AttributeSpec*, bool> row(std::string_view name) const;
};

/// A block's attributes decoded by its rows: those of the shared resource
/// type and the block's own, each a constant at range.
struct DecodedBlock {
  ResourceBlock typed;
  ResourceBlock own;
  hcl::BodyContent content;  // what the schema found, its sub-blocks included
};

/// Decodes body under rows.schema: each attribute evaluated with ctx,
/// converted to its row's kind and kept as a constant at range (the
/// attribute's own range when range is none). A failure goes to diags and
/// leaves the attribute out; so does a null value. The blocks are named
/// by id for messages.
DecodedBlock DecodeByRows(const hcl::Body& body, const BlockRows& rows, std::string_view id,
                          const hcl::EvalContext& ctx, hcl::Diagnostics& diags,
                          const std::optional<hcl::Range>& range = std::nullopt);

/// The context that reads a decoded block's attributes: they are constants
/// already, evaluated with the target's variables when decoded.
const ParseContext& DecodedContext();

/// A composite block's own rows: a text, a list of texts, a truth value.
inline AttributeSpec OwnText(std::string_view name) { return AttributeSpec{name}; }
inline AttributeSpec OwnList(std::string_view name) { return AttributeSpec{name, AttrKind::List}; }
inline AttributeSpec OwnBool(std::string_view name) { return AttributeSpec{name, AttrKind::Bool}; }

/// A decoded block's own attributes, read by its own rows; faults of kind
/// were found when it was decoded.
class OwnAttributes {
 public:
  OwnAttributes(const DecodedBlock& d, const BlockRows& rows) : block_(d.own), r_(block_, DecodedContext(), rows.own) {}
  std::optional<std::string> Text(std::string_view name) { return r_.Text(name); }
  std::optional<std::vector<std::string>> List(std::string_view name) { return r_.List(name); }
  std::optional<bool> Bool(std::string_view name) { return r_.Bool(name); }

 private:
  const ResourceBlock& block_;
  AttributeReader r_;
};

}  // namespace tessaro::vorn
