#pragma once
// The "database" resource type: a database, its owner, recovery model,
// read committed snapshot isolation and compatibility level.

#include <cstdint>
#include <optional>
#include <string>

#include "vorn/kit/attribute_lists.h"
#include "vorn/config/parse_context.h"
#include "vorn/run/process_result.h"
#include "vorn/config/resource_block.h"
#include "vorn/types/resource_reading.h"

namespace tessaro::vorn {

struct TypeDescription;

/// The attribute rows of "database".
const AttributeList& databaseAttributeRows();

/// A database: its name, and each option given. The compatibility level is
/// none when not given or 0; -1 for the server's highest; else one some
/// release accepts ("invalid level: %d"). The recovery model is spelt as
/// its set spells it.
struct DatabaseReading : ResourceReading {
  std::string name;
  std::optional<std::string> owner;
  std::optional<std::string> recovery;
  std::optional<bool> rcsi;
  std::optional<std::int64_t> level;
};
DatabaseReading readDatabase(const ResourceBlock& rb, const ParseContext& ctx);

/// A database: presence, owner, recovery model, RCSI, compatibility level ("database").
ProcessResult processDatabase(const DatabaseReading& want, const HandlerTarget& t);

/// The description of "database".
TypeDescription databaseType();

}  // namespace tessaro::vorn
