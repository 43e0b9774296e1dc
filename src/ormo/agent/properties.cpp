#include "ormo/agent/properties.h"

#include "ormo/lake/scan.h"
#include "ormo/server.h"

namespace tessaro::ormo::agent {

void Properties::Columns(lake::Fields& f) {
  f.Add("jobhistory_max_rows", HistoryMaxRows);
  f.Add("jobhistory_max_rows_per_job", HistoryMaxRowsJob);
}

base::WithError<Properties> GetProperties(const Server& server) {
  if (server.AzureDB()) return {Properties{}, base::New("jobs aren't supported on SQLDatabase")};
  auto pool = server.Open({}, "msdb");
  if (!pool) return {Properties{}, base::Wrap("srv.open", pool.error())};
  // The procedure returns many more columns than the two limits: the rest
  // are skipped.
  Properties props;
  base::Error err = lake::Get(**pool, props, "EXEC dbo.sp_get_sqlagent_properties", {}, lake::Mapping::Lenient);
  if (base::Is(err, lake::ErrNoRows)) return {Properties{}, {}};
  return {props, base::Wrap("pool.getcontext", err)};
}

}  // namespace tessaro::ormo::agent
