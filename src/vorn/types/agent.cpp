// The Agent properties handler: the job-history limits of the instance, in
// all and per job. The ensure value is not read: every resource converges
// the limits. Both limits are read before anything runs; the per-job limit
// is checked against the total as it will be after this resource.

#include "vorn/types/agent.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/format.h"
#include "ormo/agent/properties.h"
#include "vorn/kit/agent_text.h"
#include "vorn/kit/attribute_reader.h"
#include "vorn/plan/catalog_refusals.h"
#include "vorn/kit/handler_contract.h"
#include "vorn/kit/handler_util.h"
#include "vorn/types/type_description.h"
#include "vorn/types/resource_key.h"

namespace tessaro::vorn {

const AttributeList& agentAttributeRows() {
  using enum OtherAttributes;
  static const AttributeList rows{
      "agent",
      {attrNumber("max_history")
           .Between(1, kMaxRows, "max_history must be {also} for unlimited or {least}..{most,}: {value}")
           .OrExactly(-1),
       attrNumber("max_job_history").Between(1, kMaxRows, "{attr} must be {least}..max_history: {value}")},
      Refused};
  return rows;
}

namespace {

// A limit as the messages write it: with separators, or "not set" where
// the instance keeps none.
std::string limitText(const std::optional<std::int64_t>& limit) {
  return limit ? base::Comma(*limit) : std::string("not set");
}

}  // namespace

AgentReading readAgent(const ResourceBlock& rb, const ParseContext& ctx) {
  AgentReading out;
  AttributeReader r(rb, ctx);
  out.maxHistory = r.Number("max_history");
  out.maxJobHistory = r.Number("max_job_history");
  // The per-job limit against the total this resource sets; against the
  // server's total it is checked when that is read.
  if (out.maxHistory && out.maxJobHistory) {
    if (base::Error err = RefuseJobHistory(out.maxHistory, *out.maxJobHistory)) r.Fault(err);
  }
  r.ReadTheRest();
  r.Finish(out);
  return out;
}

ProcessResult processAgentProperies(const AgentReading& want, const HandlerTarget& t) {
  const ormo::Server& srv = t.srv;
  HandlerRun run(srv, t.apply, "msdb");
  if (!srv.HasAgent()) return run.Done();
  if (base::Error err = want.First()) return run.Fail(err);

  auto [props, err] = ormo::agent::GetProperties(srv);
  if (err) return run.Fail(base::Wrap("agent.getproperties", err));
  // A limit the instance has not set differs from every configured one.
  std::optional<std::int64_t> total = props.HistoryMaxRows;
  std::vector<std::string> parms;

  if (want.maxHistory && *want.maxHistory != total) {
    run.Found(base::Sprintf("Agent: Max History Rows is %s, should be %s", limitText(total),
                            base::Comma(*want.maxHistory)));
    parms.push_back(base::Sprintf("@jobhistory_max_rows=%d", *want.maxHistory));
    total = *want.maxHistory;
  }
  if (want.maxJobHistory) {
    std::int64_t perJob = *want.maxJobHistory;
    // The check before sending refuses a limit above the total.
    if (base::Error err = RefuseJobHistory(total, perJob)) return run.Fail(MissedByTheCheck(err));
    if (perJob != props.HistoryMaxRowsJob) {
      run.Found(base::Sprintf("Agent: Max History Rows per Job is %s, should be %s",
                              limitText(props.HistoryMaxRowsJob), base::Comma(perJob)));
      parms.push_back(base::Sprintf("@jobhistory_max_rows_per_job=%d", perJob));
    }
  }
  if (parms.empty()) return run.Done();
  run.Run("EXEC dbo.sp_set_sqlagent_properties " + agenttext::Join(parms, ", "), "srv.execute");
  return run.Done();
}

TypeDescription agentType() {
  TypeDescription d = Describe<AgentReading, readAgent, processAgentProperies>(
      "agent", [](const ResourceBlock&, const ParseContext&) { return base::Result<std::string>("/agent/properties"); },
      agentAttributeRows);
  return d;
}

}  // namespace tessaro::vorn
