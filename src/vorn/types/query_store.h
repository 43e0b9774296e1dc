#pragma once
// The "query_store" resource type: the Query Store of a user database.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "vorn/kit/attribute_lists.h"
#include "vorn/config/parse_context.h"
#include "vorn/run/process_result.h"
#include "vorn/config/resource_block.h"
#include "vorn/types/resource_reading.h"

namespace tessaro::vorn {

struct TypeDescription;

/// The attribute rows of "query_store".
const AttributeList& queryStoreAttributeRows();

/// A Query Store: never in master or tempdb; present or absent; a size in
/// MB (0 or more) or a map of size tiers whose every entry reads as sizes,
/// not both.
struct QueryStoreReading : ResourceReading {
  std::string database;
  std::optional<std::int64_t> sizeMB;
  /// The size tiers, when given.
  std::optional<std::map<std::string, std::string>> sizeMap;
};
QueryStoreReading readQueryStore(const ResourceBlock& rb, const ParseContext& ctx);

/// The Query Store of a user database ("query_store").
ProcessResult processQueryStore(const QueryStoreReading& want, const HandlerTarget& t);

/// The description of "query_store".
TypeDescription queryStoreType();

}  // namespace tessaro::vorn
