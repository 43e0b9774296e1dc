#pragma once
// The "sql_script" resource type: a T-SQL script run through sqlcmd.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "ormo/server.h"
#include "vorn/kit/attribute_lists.h"
#include "vorn/config/parse_context.h"
#include "vorn/run/process_result.h"
#include "vorn/config/resource_block.h"
#include "vorn/types/resource_reading.h"

namespace tessaro::vorn {

struct TypeDescription;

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
  /// The rows the test query gave in this pass, with the handle's count of
  /// changes (ormo::Server::Changes) after it: asked once by the check
  /// before sending or the handler, and taken again while nothing changed.
  struct Counted {
    std::uint64_t changes;
    std::int64_t rows;
  };
  mutable std::optional<Counted> counted;
};
ScriptReading readSQLScript(const ResourceBlock& rb, const ParseContext& ctx);

/// A T-SQL script run through sqlcmd when its test query does not return
/// the expected number of rows, or when the user pushes it ("sql_script").
ProcessResult processSQLScript(const ScriptReading& want, const HandlerTarget& t);
/// Whether the script's database is one that srv lacks and a resource
/// before it creates (plan; none: not known): before it exists the test
/// query cannot give its rows there, and the script is one that will run.
bool DatabaseCreatedBefore(const ScriptReading& want, const ormo::Server& srv, const PlanView* plan);

/// Whether the script runs on srv: pushed (pushFile names its file), its
/// database created before it, or its test query does not give the
/// expected rows; none when the query fails. The query is sent once while
/// nothing changes (want.counted).
std::optional<bool> SQLScriptRuns(const ScriptReading& want, const ormo::Server& srv, std::string_view pushFile,
                                  const PlanView* plan);
/// What the handler would refuse of the script's file before sending: one
/// that is missing, or outside the scripts folder once links are followed.
std::vector<base::Error> SQLScriptFaults(const ScriptReading& want);

/// The description of "sql_script".
TypeDescription sqlScriptType();

}  // namespace tessaro::vorn
