// SQL Server Agent operators by name (msdb.dbo.sysoperators).
//
// State: agent.operators[] {name*, id (index + 1 by default),
// email_address (null for a pager-only operator)}.

#include "sim/model/catalog.h"
#include "sim/registry.h"

namespace tessaro::sim {
namespace {

constexpr const char* kOperator =
    "SELECT [id], [name], COALESCE([email_address], '') AS [email_address] "
    "FROM [msdb].[dbo].sysoperators";
constexpr const char* kOperatorByName = " WHERE [name] = @p1";

// Every operator, or the one named by @p1.
void agentOperator(Call& c, bool by_name) {
  ResultSet rs({Column::Int("id"), Column::NVarChar("name"), Column::NVarChar("email_address", 100)});
  Json& agent = c.state.Section("agent");
  Json& ops = catalog::Array(agent, "operators");
  for (size_t i = 0; i < ops.size(); ++i) {
    const Json& o = ops[i];
    if (by_name && !catalog::Same(c.state, catalog::Text(o, "name"), c.Arg("@p1").AsText())) continue;
    rs.Add({Value::Int(o.value("id", static_cast<int64_t>(i) + 1)), Value::Text(catalog::Text(o, "name")),
            Value::Text(catalog::Text(o, "email_address"))});
  }
  c.reply.Rows(std::move(rs));
}

void RegisterOperators(Registry& r) {
  r.Statement("operators.get", std::string(kOperator) + kOperatorByName, [](Call& c) { agentOperator(c, true); });
  r.Statement("operators.all", kOperator, [](Call& c) { agentOperator(c, false); });
}

SIM_RECOGNISERS(RegisterOperators);

}  // namespace
}  // namespace tessaro::sim
