#pragma once
// The catalog views the simple SELECT of select.h reads (sys.databases,
// sys.server_principals, ...). Each area registers the view it owns, with
// its main columns and a function giving the rows from the state; a SELECT
// on the view that select::Parse takes and that names only those columns
// is answered from them. The SELECT without FROM (constants, @@SERVERNAME,
// DB_NAME(), SERVERPROPERTY('...') ...) is answered here too.

#include <functional>
#include <string>
#include <vector>

#include "sim/registry.h"

namespace tessaro::sim::views {

/// One catalog view of the sys schema.
struct View {
  std::string name;              // "databases" for sys.databases
  std::vector<Column> columns;   // the columns the simulator models
  std::function<std::vector<Row>(Call&)> rows;  // one value per column, from the state
};

/// Registers the simple SELECTs on the view, written sys.NAME or
/// [sys].[NAME], as the recogniser "views.NAME".
void Register(Registry& r, View view);

/// Answers the call's SELECT without FROM, as the recogniser
/// "views.constants" does: for a shape an area registers under a name of
/// its own.
void AnswerConstants(Call& c);

}  // namespace tessaro::sim::views
