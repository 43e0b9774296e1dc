#pragma once
// The query command's reading of a row set: the server's values, as the
// database access layer gives them, turned into the cells of a result table.

#include "base/error.h"
#include "ormo/lake/rows.h"
#include "ormo/lake/value.h"
#include "pkg/result/value.h"

namespace tessaro::app {

/// The cell for a value read from a server. A decimal, numeric or money
/// value becomes the floating-point number its text reads as (the parse
/// failure is returned); a date-time becomes that time in UTC; a date-time
/// with an offset keeps its instant and is seen at its offset.
base::Result<result::Value> FromLake(const ormo::lake::Value& v);

/// Reads every row of an open row set into a table. A row that cannot be
/// read or converted ends the reading: the rows read so far come back with
/// the error. The row set stays open.
base::WithError<result::Table> RowsToInterface(ormo::lake::Rows& rows);

}  // namespace tessaro::app
