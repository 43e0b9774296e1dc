// The Agent properties handler: the job-history limits of the instance, in
// all and per job. The ensure value is not read: every resource converges
// the limits. Both limits are checked before anything runs; the per-job
// limit is checked against the total as it will be after this resource.

#include <cstdint>
#include <string>
#include <vector>

#include "base/format.h"
#include "vorn/handlers/agent_text.h"
#include "ormo/agent/properties.h"
#include "vorn/handlers/handler_contract.h"
#include "vorn/handlers/attribute_lists.h"
#include "vorn/handlers/handlers.h"

namespace tessaro::vorn {
namespace {

constexpr std::int64_t kMaxRows = 2147483647;

}  // namespace

ProcessResult processAgentProperies(const ResourceBlock& rb, const ormo::Server& srv, bool apply) {
  HandlerRun run(srv, apply, "msdb");
  if (!srv.HasAgent()) return run.Done();
  if (base::Error err = RefuseOtherAttributes(rb, "agent")) return run.Fail(err);

  auto [props, err] = ormo::agent::GetProperties(srv);
  if (err) return run.Fail(base::Wrap("agent.getproperties", err));
  std::int64_t total = props.HistoryMaxRows;
  std::vector<std::string> parms;

  if (rb.Exists("max_history")) {
    auto want = rb.GetInt("max_history");
    if (!want) return run.Fail(base::Wrap("rb.getint.maxhistory", want.error()));
    if (*want != -1 && (*want < 1 || *want > kMaxRows))
      return run.Fail(base::Errorf("max_history must be -1 for unlimited or 1..2,147,483,647: %d", *want));
    if (*want != total) {
      run.Found(base::Sprintf("Agent: Max History Rows is %s, should be %s", base::Comma(total), base::Comma(*want)));
      parms.push_back(base::Sprintf("@jobhistory_max_rows=%d", *want));
      total = *want;
    }
  }
  if (rb.Exists("max_job_history")) {
    auto want = rb.GetInt("max_job_history");
    if (!want) return run.Fail(base::Wrap("rb.getint.maxjonhistory", want.error()));
    if (total == -1) return run.Fail(base::New("max_job_history can't be set if max_history = -1"));
    if (*want < 1 || *want > kMaxRows || *want > total)
      return run.Fail(base::Errorf("max_job_history must be 1..max_history (%s): %d", base::Comma(total), *want));
    if (*want != props.HistoryMaxRowsJob) {
      run.Found(base::Sprintf("Agent: Max History Rows per Job is %s, should be %s",
                              base::Comma(props.HistoryMaxRowsJob), base::Comma(*want)));
      parms.push_back(base::Sprintf("@jobhistory_max_rows_per_job=%d", *want));
    }
  }
  if (parms.empty()) return run.Done();
  run.Run("EXEC dbo.sp_set_sqlagent_properties " + agenttext::Join(parms, ", "), "srv.execute");
  return run.Done();
}

}  // namespace tessaro::vorn
