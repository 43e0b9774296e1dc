#pragma once
// The attributes each resource handler reads, in one table: the handlers
// check their resources against it, and the reference of the resource
// types (docs/resources.md) is tested against it.

#include <string_view>
#include <vector>

#include "base/error.h"
#include "vorn/resource_block.h"

namespace tessaro::vorn {

/// What a handler does with an attribute outside its list.
enum class OtherAttributes {
  Refused,           // "invalid field(s)" (ensure is always allowed)
  Ignored,           // accepted and never read
  ScriptVariables,   // passed to the script as scripting variables (sql_script)
};

/// The attribute names one resource type's handler reads, and what it does
/// with others.
struct AttributeList {
  std::string_view type;
  std::vector<std::string_view> names;
  OtherAttributes others;
};

/// Every handler's list, sorted by type.
const std::vector<AttributeList>& HandlerAttributeLists();

/// The list of one type; a type without a handler is a programming fault
/// and ends the process.
const AttributeList& HandlerAttributeList(std::string_view type);

/// Refuses the attributes of rb outside the list of type when that type's
/// handler refuses others ("invalid field(s): ..."); else accepts all.
base::Error RefuseOtherAttributes(const ResourceBlock& rb, std::string_view type);

}  // namespace tessaro::vorn
