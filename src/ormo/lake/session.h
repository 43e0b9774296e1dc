#pragma once
// Which statements may change the session they run on (the pool resets a
// connection after use only when one of them ran on it), and which may
// change what the server stores.

#include <string_view>

namespace tessaro::ormo::lake {

/// True only for a statement that cannot leave anything on its session: a
/// query (it begins with SELECT or WITH) none of whose words outside string
/// literals, quoted names and comments is one that can open a transaction,
/// set an option, change database or context, run a procedure, or make,
/// change or fill an object (SET, USE, BEGIN, EXEC, INTO, CREATE, ...).
/// Anything else, and anything it cannot read, counts as a change.
bool LeavesSessionAsIs(std::string_view statement);

/// True only for a statement that cannot change what the server stores
/// (data, catalogs, options): queries, with at most options, a change of
/// database and variables set before or between them ("SET NOCOUNT ON;
/// USE [db]; SELECT ..."). A transaction's BEGIN, COMMIT or ROLLBACK, a
/// procedure call and anything it cannot read count as changes. Readers
/// that keep what they read use it to tell when to read again.
bool ReadsOnly(std::string_view statement);

}  // namespace tessaro::ormo::lake
