#pragma once
// Reading SQL Server Agent operators, and the record of one to be created.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "ormo/lake/scan.h"
#include "ormo/server.h"

namespace tessaro::ormo {

/// A SQL Server Agent operator: who jobs and alerts e-mail.
struct AgentOperator : Common {
  std::int64_t ID = 0;
  std::string Name;
  std::string EmailAddress;  // empty for an operator without one

  void Columns(lake::Fields& f);
};

/// Reads the operator of that name from msdb. Not found is Exists false
/// with the fields empty; a failed query is wrapped "db.get". The record
/// holds the handle in every case.
base::WithError<AgentOperator> GetAgentOperator(const Server& srv, std::string_view name);

/// A record for an operator to be created; an empty name gives "name cannot
/// be empty", an empty address "email cannot be empty", with the record.
base::WithError<AgentOperator> NewAgentOperator(const Server& srv, std::string_view name, std::string_view email);

}  // namespace tessaro::ormo
