#pragma once
// Reading one row from msdb, the step every Agent reader opens with.

#include <string_view>

#include "ormo/catalog.h"

namespace tessaro::ormo::agent {

/// A one-row query in msdb mapped onto dest: true when a row was found,
/// false when there was none. The msdb pool that cannot be had is wrapped
/// "srv.open", a failed query "pool.getcontext".
template <class T>
base::Result<bool> GetOneFromMsdb(const Server& server, T& dest, std::string_view query, const lake::Args& args = {},
                                  lake::Mapping mapping = lake::Mapping::Strict) {
  return catalog::GetOne(server, "msdb", "srv.open", "pool.getcontext", dest, query, args, mapping);
}

}  // namespace tessaro::ormo::agent
