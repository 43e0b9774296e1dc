#pragma once
// The "sql_script" resource type: a T-SQL script run through sqlcmd.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "vorn/handlers/attribute_lists.h"
#include "vorn/parse_context.h"
#include "vorn/process_result.h"
#include "vorn/resource_block.h"
#include "vorn/types/resource_reading.h"

namespace tessaro::vorn {

/// The attribute rows of "sql_script".
const AttributeList& sqlScriptAttributeRows();

/// A script: its test query, its file as written, the database it runs in
/// (none: the target's), the rows the test query should return, and the
/// script variables (the attributes that are not the handler's own).
struct ScriptReading : ResourceReading {
  std::string testQuery;
  std::string file;
  std::optional<std::string> database;
  std::int64_t expectedRows = 1;
  std::map<std::string, std::string> variables;
};
ScriptReading readSQLScript(const ResourceBlock& rb, const ParseContext& ctx);

/// A T-SQL script run through sqlcmd when its test query does not return
/// the expected number of rows, or when the user pushes it ("sql_script").
ProcessResult processSQLScript(const ScriptReading& want, const HandlerTarget& t);

}  // namespace tessaro::vorn
