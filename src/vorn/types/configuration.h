#pragma once
// The "configuration" resource type: one server-wide setting of
// sp_configure.

#include <cstdint>
#include <string>

#include "vorn/kit/attribute_lists.h"
#include "vorn/config/parse_context.h"
#include "vorn/run/process_result.h"
#include "vorn/config/resource_block.h"
#include "vorn/types/resource_reading.h"

namespace tessaro::vorn {

struct TypeDescription;

/// The attribute rows of "configuration".
const AttributeList& configurationAttributeRows();

/// A setting of sp_configure and its desired value (-1: computed, for the
/// settings that have one).
struct ConfigurationReading : ResourceReading {
  std::string name;
  std::int64_t value = 0;
};
ConfigurationReading readConfiguration(const ResourceBlock& rb, const ParseContext& ctx);

/// A setting of sys.configurations ("configuration").
ProcessResult processConfiguration(const ConfigurationReading& want, const HandlerTarget& t);

/// The description of "configuration".
TypeDescription configurationType();

}  // namespace tessaro::vorn
