#pragma once
// The SQL Server Agent's job-history limits.

#include <cstdint>
#include <optional>

#include "base/error.h"
#include "ormo/agent/fwd.h"

namespace tessaro::ormo::agent {

/// The most job-history rows the agent keeps; empty where the instance has
/// no limit set (the procedure returns NULL).
struct Properties {
  std::optional<std::int64_t> HistoryMaxRows = 0;     // jobhistory_max_rows; -1 for no limit
  std::optional<std::int64_t> HistoryMaxRowsJob = 0;  // jobhistory_max_rows_per_job

  /// The result columns that fill the fields.
  void Columns(lake::Fields& f);
};

/// Reads the limits from msdb's agent properties procedure, ignoring its
/// other columns. No row gives zeros. Fails with "jobs aren't supported on
/// SQLDatabase" or the procedure's error wrapped "pool.getcontext".
base::WithError<Properties> GetProperties(const Server& server);

}  // namespace tessaro::ormo::agent
