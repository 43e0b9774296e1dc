#pragma once
// The list of the resource types: one description per type, each given by
// its type's own file (vorn/types/type_description.h says what a
// description holds). Dispatch, the check before sending, keys and URNs, the objects
// a run creates, the references between resources, name lengths and the
// reference of the resource types (docs/resources.md) all iterate this
// list; no other code decides anything by a type's name.

#include <memory>
#include <string_view>
#include <vector>

#include "ormo/server.h"
#include "vorn/config/parse_context.h"
#include "vorn/run/process_result.h"
#include "vorn/config/resource_block.h"
#include "vorn/types/type_description.h"

namespace tessaro::vorn {

/// Every resource type, sorted by type.
const std::vector<TypeDescription>& ResourceTypes();

/// The type's description; none for a type without one.
const TypeDescription* FindResourceType(std::string_view type);

/// Every resource type's rows, sorted by type, each from its type's own
/// file.
const std::vector<AttributeList>& HandlerAttributeLists();

/// The rows of one type, from its description; a type without one is a
/// programming fault and ends the process.
const AttributeList& HandlerAttributeList(std::string_view type);

/// The resource read by its type's description; none for a type without
/// one (a composite block, or a type dispatch refuses).
std::unique_ptr<ResourceReading> ReadResource(const ResourceBlock& rb, const ParseContext& ctx);

}  // namespace tessaro::vorn
