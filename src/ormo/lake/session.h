#pragma once
// Which statements may change the session they run on (the pool resets a
// connection after use only when one of them ran on it), and which may
// change what the server stores.

#include <optional>
#include <string_view>
#include <vector>

#include "ormo/lake/tokens.h"

namespace tessaro::ormo::lake {

/// True only for a statement that cannot leave anything on its session: a
/// query (it begins with SELECT or WITH) none of whose words outside string
/// literals, quoted names and comments is one that can open a transaction,
/// set an option, change database or context, run a procedure, or make,
/// change or fill an object (SET, USE, BEGIN, EXEC, INTO, CREATE, ...).
/// Anything else, and anything it cannot read, counts as a change.
/// A plain change (a CREATE, ALTER or DROP of a login, user, database,
/// role or schema, a GRANT, REVOKE or DENY, that sets nothing) followed in
/// the same batch by such a query, which reads what it left, leaves the
/// session as it is too.
bool LeavesSessionAsIs(std::string_view statement);

/// A change followed by one query that reads what it left: the tokens of
/// the change, when text is that; none otherwise.
std::optional<std::vector<Token>> ChangeThenRead(std::string_view text);

/// True only for a statement that cannot change what the server stores
/// (data, catalogs, options): queries, with at most options, a change of
/// database and variables set before or between them ("SET NOCOUNT ON;
/// USE [db]; SELECT ..."). A transaction's BEGIN, COMMIT or ROLLBACK, a
/// procedure call and anything it cannot read count as changes. Readers
/// that keep what they read use it to tell when to read again.
bool ReadsOnly(std::string_view statement);

}  // namespace tessaro::ormo::lake
