/*
 * Reads one SQL Server Agent operator by name, and builds the record of one to be created.
 * GetAgentOperator hands catalog::GetByKey msdb's "operators" snapshot, a reader of the whole
 * table run on master, each row's key (its name) and a fallback that runs the query by name.
 * Whatever the outcome, the record it returns carries the server handle.
 */
#include "ormo/operators.h"

#include "ormo/catalog.h"

namespace tessaro::ormo {

namespace {

// Pager-only operators have no e-mail address: read it as empty text.
constexpr std::string_view kAgentOperator =
    "SELECT [id], [name], COALESCE([email_address], '') AS [email_address] "
    "FROM [msdb].[dbo].sysoperators";
// Appended to kAgentOperator to read a single operator; @p1 is bound to the name, the only
// argument given.
constexpr std::string_view kAgentOperatorByName = " WHERE [name] = @p1";

}  // namespace

void AgentOperator::Columns(lake::Fields& f) {
  f.Add("id", ID);
  f.Add("name", Name);
  f.Add("email_address", EmailAddress);
}

base::WithError<AgentOperator> GetAgentOperator(const Server& srv, std::string_view name) {
  AgentOperator op;
  // The query names msdb's table in full and runs in master; the snapshot
  // is msdb's, as the catalog is.
  auto found = catalog::GetByKey<AgentOperator>(
      srv, "operators", "msdb", std::string(name), op,
      [&] { return catalog::SelectAll<AgentOperator>(srv, "master", kAgentOperator); },
      [](const AgentOperator& row) { return row.Name; },
      [&](AgentOperator& row) {
        return catalog::GetOnMaster(srv, "db.get", row,
                                    std::string(kAgentOperator) + std::string(kAgentOperatorByName),
                                    {std::string(name)});
      });
  // found fails on a query error, and holds false when no row matched; only a successful read that
  // matched fills op and sets Exists.
  if (found && *found) {
    op.set_server(srv);
    op.Exists = true;
    return {std::move(op), {}};
  }
  // A fresh record, so nothing the look-up may have written into op is returned; the error is
  // empty when the read succeeded but matched nothing.
  AgentOperator empty;
  empty.set_server(srv);
  return {std::move(empty), found ? base::Error() : found.error()};
}

base::WithError<AgentOperator> NewAgentOperator(const Server& srv, std::string_view name, std::string_view email) {
  AgentOperator op;
  op.set_server(srv);
  op.Name = std::string(name);
  op.EmailAddress = std::string(email);
  // The record is filled before the checks, so it comes back with the values as given; the name is
  // checked first, so both empty gives the name error.
  if (name.empty()) return {std::move(op), base::New("name cannot be empty")};
  if (email.empty()) return {std::move(op), base::New("email cannot be empty")};
  return {std::move(op), {}};
}

}  // namespace tessaro::ormo
