#pragma once
// Answering one catalog statement from a state without a client, the way a
// connection does: the recogniser that matches it, for a session of a
// login in a database.

#include <string>
#include <string_view>
#include <vector>

#include "sim/registry.h"

namespace tessaro::sim::test {

/// The statement a recogniser answers: its pattern as registered.
std::string QueryOf(std::string_view recogniser);

/// A text parameter as sp_executesql would pass it (name with @).
Param Text(std::string name, std::string value);

/// The reply of the matching recogniser to text with params, for a sa
/// session in database. No matching recogniser is a test failure.
Reply Answer(State& state, std::string_view text, const std::vector<Param>& params = {},
             const std::string& database = "master");

/// The first result set of a reply (empty when there is none).
ResultSet Rows(const Reply& reply);

/// The value of the named column in row of rs (NULL and a test failure
/// when there is no such cell).
Value Cell(const ResultSet& rs, size_t row, std::string_view column);

/// The state in tests/sim/states/catalog.json.
State CatalogState();

}  // namespace tessaro::sim::test
