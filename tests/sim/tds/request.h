#pragma once
// Client requests: SQL batches and RPC calls with their parameters.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "sim/value.h"

namespace tessaro::sim::tds {

/// One procedure call of an RPC request.
struct RPCCall {
  std::string procedure;  // by name, or the name of a well-known ProcID
  uint16_t proc_id = 0;   // 0 when called by name
  std::vector<Param> params;
};

/// The text of an SQL batch (after the ALL_HEADERS block).
base::Result<std::string> ParseSQLBatch(std::string_view payload);

/// The calls of an RPC request (several when batched).
base::Result<std::vector<RPCCall>> ParseRPC(std::string_view payload);

/// The name of a well-known procedure id ("sp_executesql" for 10).
std::string ProcedureName(uint16_t proc_id);

}  // namespace tessaro::sim::tds
