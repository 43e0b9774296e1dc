#include "ormo/operators.h"

#include "ormo/catalog.h"

namespace tessaro::ormo {

namespace {

// Pager-only operators have no e-mail address: read it as empty text.
constexpr std::string_view kAgentOperator =
    "SELECT [id], [name], COALESCE([email_address], '') AS [email_address] "
    "FROM [msdb].[dbo].sysoperators WHERE [name] = @p1";

}  // namespace

void AgentOperator::Columns(lake::Fields& f) {
  f.Add("id", ID);
  f.Add("name", Name);
  f.Add("email_address", EmailAddress);
}

base::WithError<AgentOperator> GetAgentOperator(const Server& srv, std::string_view name) {
  AgentOperator op;
  op.set_server(srv);
  base::Error err = catalog::Found(op.Exists, srv.Get(op, kAgentOperator, {std::string(name)}), "db.get");
  if (op.Exists) return {std::move(op), {}};
  AgentOperator empty;
  empty.set_server(srv);
  return {std::move(empty), err};
}

base::WithError<AgentOperator> NewAgentOperator(const Server& srv, std::string_view name, std::string_view email) {
  AgentOperator op;
  op.set_server(srv);
  op.Name = std::string(name);
  op.EmailAddress = std::string(email);
  if (name.empty()) return {std::move(op), base::New("name cannot be empty")};
  if (email.empty()) return {std::move(op), base::New("email cannot be empty")};
  return {std::move(op), {}};
}

}  // namespace tessaro::ormo
