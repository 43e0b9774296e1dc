#pragma once
// Small pieces shared by the handlers of databases and of the objects and
// relations inside them: quoting into a run, reading the database the
// object lives in, and the two-way change of a relation that is either
// held or not (a role membership, a permission).

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "ormo/databases.h"
#include "ormo/server.h"
#include "vorn/kit/handler_contract.h"
#include "vorn/config/resource_block.h"

namespace tessaro::vorn {

/// The kind of a handler's refusal of what the check before sending
/// refuses: the check runs every such rule on the plan first, so a
/// handler that meets one again has found a fault of the check, not of
/// the configuration.
extern const base::Error ErrMissedByTheCheck;

/// cause as a fault of the check before sending (ErrMissedByTheCheck).
base::Error MissedByTheCheck(const base::Error& cause);

/// The name quoted as an identifier, or nothing with the failure in the run.
std::optional<std::string> QuotedName(HandlerRun& run, std::string_view name);
/// The text quoted as a Unicode literal, or nothing with the failure in the run.
std::optional<std::string> QuotedUnicode(HandlerRun& run, std::string_view text);

/// Reads the database an object lives in; a failure is stopped in the run
/// wrapped with label, and nothing comes back.
std::optional<ormo::Database> ReadDatabase(HandlerRun& run, const ormo::Server& srv, std::string_view name,
                                           std::string_view label);

// The names every server or database has are compared as the server's
// collation (ormo::Server::Collation, or ParseContext::Collation once the
// server is read) compares names: on a case-sensitive server "SYSADMIN" is
// no fixed role. An empty collation is the default one, which ignores case.

/// Whether name is one of names, as the collation compares names.
bool NamedOneOf(std::string_view name, std::initializer_list<std::string_view> names, std::string_view collation);

/// Whether every database has a user of that name from its creation (dbo,
/// guest, INFORMATION_SCHEMA, sys).
bool EveryDatabaseHasUser(std::string_view name, std::string_view collation);

/// Whether the name is one of the fixed database roles (db_owner ...);
/// every database has them, and public.
bool FixedDatabaseRole(std::string_view name, std::string_view collation);

/// Whether every database has a schema of that name from its creation:
/// those of the users every database has and of the fixed roles.
bool EveryDatabaseHasSchema(std::string_view name, std::string_view collation);

/// Whether the name is one of the fixed server roles whose members
/// sp_addsrvrolemember changes (sysadmin ...); public is none of them.
bool FixedServerRole(std::string_view name, std::string_view collation);

/// Whether the name is the role public, which every server and every
/// database has and every principal is a member of.
bool PublicRole(std::string_view name, std::string_view collation);

/// Whether a handler leaves the database alone: it exists but is read-only
/// or not online. A database that does not exist (yet) may be worked in.
inline bool Untouchable(const ormo::Database& db) { return db.Exists && !db.Writable; }

/// The texts of a relation that is held or not.
struct Relation {
  std::string present;       // message when it is held and should not be
  std::string remove;        // the statement that ends it
  std::string remove_label;  // wraps a failure of that statement
  std::string absent;        // message when it is missing and should be held
  std::string add;           // the statement that makes it
  std::string add_label;
};

/// Brings a relation to the ensure: held and "absent" ends it, missing and
/// "present" makes it, anything else ("alter" too) changes nothing. Before
/// the statement that makes it runs in apply mode, check (when given) may
/// stop the run; it returns false then.
void Converge(HandlerRun& run, std::string_view ensure, bool held, const Relation& r,
              const std::function<bool()>& check = {});

/// Whether a permission name may go into GRANT and REVOKE as it is: words
/// of letters separated by single blanks.
bool PermissionName(std::string_view permission);

}  // namespace tessaro::vorn
