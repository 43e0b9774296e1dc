#pragma once
// Which statements may change the session they run on: the pool resets a
// connection after use only when one of them ran on it.

#include <string_view>

namespace tessaro::ormo::lake {

/// True only for a statement that cannot leave anything on its session: a
/// query (it begins with SELECT or WITH) none of whose words outside string
/// literals, quoted names and comments is one that can open a transaction,
/// set an option, change database or context, run a procedure, or make,
/// change or fill an object (SET, USE, BEGIN, EXEC, INTO, CREATE, ...).
/// Anything else, and anything it cannot read, counts as a change.
bool LeavesSessionAsIs(std::string_view statement);

}  // namespace tessaro::ormo::lake
