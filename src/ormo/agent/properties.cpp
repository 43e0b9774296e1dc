#include "ormo/agent/properties.h"

#include "ormo/agent/msdb.h"
#include "ormo/lake/scan.h"
#include "ormo/server.h"

namespace tessaro::ormo::agent {

void Properties::Columns(lake::Fields& f) {
  f.Add("jobhistory_max_rows", HistoryMaxRows);
  f.Add("jobhistory_max_rows_per_job", HistoryMaxRowsJob);
}

base::WithError<Properties> GetProperties(const Server& server) {
  if (server.AzureDB()) return {Properties{}, base::New("jobs aren't supported on SQLDatabase")};
  // The procedure returns many more columns than the two limits: the rest
  // are skipped.
  Properties props;
  auto found = GetOneFromMsdb(server, props, "EXEC dbo.sp_get_sqlagent_properties", {}, lake::Mapping::Lenient);
  if (!found) return {props, found.error()};
  return {props, {}};
}

}  // namespace tessaro::ormo::agent
