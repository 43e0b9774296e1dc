#pragma once
// Derived facts of the catalog model that several areas read: ids, types
// and SIDs of logins, ids and owners of databases, and the principals of
// one database. Values the state leaves out are derived, so that a small
// state file describes a plausible instance.
//
// State shape (all members optional unless said otherwise):
//   logins[]: name*, type ("sql", "windows", "group", "certificate" or the
//     catalog letter S U G C), principal_id, sid ("0x.."), disabled,
//     default_database, policy_checked, expiration_checked, password_hash
//     ("0x.."), permissions[] {permission, state G|W|D} (CONNECT SQL
//     granted when absent), roles[] (server role names; "sysadmin": true
//     counts as a member of sysadmin)
//   server_roles[]: name*, principal_id, permissions[] {permission, state
//     G|W|D} (user-defined server roles; none held when absent)
//   public_server_role: permissions[] {permission, state G|W|D} (the server
//     role public's, which every login inherits; none held when absent)
//   databases[]: name*, database_id, owner (a login name) or owner_sid,
//     compatibility_level, rcsi, recovery_model, page_verify, state,
//     read_only, snapshot_of, and inside: users[], roles[], schemas[],
//     objects[], permissions[], query_store, files[] (see their areas)

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/registry.h"

namespace tessaro::sim::catalog {

/// The bytes of a "0x.." text (digits of either case); empty otherwise.
Value HexBytes(const Json& text);

/// The text of the server property key, or NULL when the state gives
/// none (or null).
Value PropertyText(const State& state, const char* key);

/// The text of member key of an object, or fallback when absent or null.
std::string Text(const Json& obj, std::string_view key, std::string_view fallback = "");

/// True for ON, false for OFF (any case), nothing for another word.
std::optional<bool> OnOff(const std::string& v);

/// True when a permission row grants (state G, or W: with grant option);
/// a row without a state grants.
bool Granted(const Json& perm);

/// The array member key of obj, created empty when absent.
Json& Array(Json& obj, std::string_view key);

/// True when a and b are equal as the simulated instance's collation
/// compares names (State::Names).
bool Same(const State& state, std::string_view a, std::string_view b);

/// The positions of the elements of array named name (State::FindAll), or
/// of every element when by_name is false: a catalog read whole.
std::vector<size_t> Named(State& state, const Json& array, bool by_name, std::string_view name);

/// The catalog letter of a login's type: S, U, G, C, K or R.
std::string LoginType(const Json& login);
/// The principal id of the login at index in logins: principal_id, or 1
/// for sa, else 256 + index.
int64_t LoginID(const Json& logins, size_t index);
/// The fixed server roles, public last, as sys.server_principals lists
/// them (public is principal 2, then sysadmin 3 to bulkadmin 10).
inline constexpr const char* kFixedServerRoles[] = {"sysadmin",     "securityadmin", "serveradmin",
                                                    "setupadmin",   "processadmin",  "diskadmin",
                                                    "dbcreator",    "bulkadmin",     "public"};
/// The server role public: principal 2, the one fixed role that takes
/// server permissions.
inline constexpr int64_t kPublicServerRoleID = 2;
/// public's entry in the state (public_server_role), with its
/// permissions[] made.
Json& PublicServerRole(State& state);
/// The principal id of the user-defined server role at index in
/// server_roles: principal_id, else 1000 + index.
int64_t ServerRoleID(const Json& roles, size_t index);
/// The canonical name of the server role (fixed, public or user-defined)
/// called name; empty when there is none. Logins and server roles share
/// one name space. It may add the server_roles section: call it before
/// taking references into the state.
std::string ServerRoleName(State& state, std::string_view name);
/// True for a login the server keeps for itself: sa, the ##MS_...##
/// certificate logins and the NT SERVICE and NT AUTHORITY accounts.
bool SystemLogin(const Json& login);
/// The SID of a login: sid, or bytes derived from its principal id.
Value LoginSID(const Json& login, int64_t id);
/// The login whose SID is sid, or null.
const Json* LoginBySID(State& state, const Value& sid);

/// The database id of the database at index: database_id, else index + 1.
int64_t DatabaseID(const Json& databases, size_t index);
/// True when the database entry is online and not read-only.
bool Writable(const Json& db);
/// The owner's SID of a database: owner_sid, or the SID of the login named
/// owner (sa when none is named).
Value DatabaseOwnerSID(State& state, const Json& db);

/// The users of a database; dbo and guest are there when the state names
/// no users.
Json& Users(Json& db);
/// The roles of a database; the fixed roles are there too.
Json& Roles(Json& db);
/// The schemas of a database; dbo, guest, sys and INFORMATION_SCHEMA are
/// there when the state names no schemas.
Json& Schemas(Json& db);

/// The objects of a database, each with its object_id.
Json& Objects(Json& db);
/// The permissions the state grants, denies or revokes in a database.
Json& Permissions(Json& db);

/// The database principal (user or role) of that name, or null.
const Json* Principal(Json& db, std::string_view name);
/// The same, looked up through the state's indexes.
const Json* Principal(State& state, Json& db, std::string_view name);

/// "0x" and the bytes in upper-case hexadecimal.
std::string HexText(std::string_view bytes);
/// True when text is "0x" followed by an even, non-zero number of
/// hexadecimal digits.
bool IsHexLiteral(std::string_view text);

/// The items of a list in normal form split at commas outside literals and
/// quoted names; nothing when a literal or name is not closed.
std::optional<std::vector<std::string>> SplitList(std::string_view list);

/// Gives every login its principal id and SID in the state, so that adding
/// or dropping a login leaves the derived ones of the others as they were.
void StampLogins(State& state);

/// The next free principal id of a database's users and roles (the fixed
/// roles aside).
int64_t NextPrincipalID(Json& db);
/// The next free schema id below those of the fixed roles' schemas.
int64_t NextSchemaID(Json& db);

/// The instance's engine edition (SERVERPROPERTY('EngineEdition'); 3 when
/// the state names none).
int64_t EngineEdition(const State& state);
/// Azure SQL Database (engine edition 5) and a managed instance (8).
inline bool AzureSQLDatabase(const State& state) { return EngineEdition(state) == 5; }
inline bool ManagedInstance(const State& state) { return EngineEdition(state) == 8; }
/// Whether SQL logins' SIDs are 32 bytes, kLongSIDPrefix and a GUID (Azure
/// SQL Database and a managed instance), not 16.
inline bool LongSIDs(const State& state) { return AzureSQLDatabase(state) || ManagedInstance(state); }
inline constexpr std::string_view kLongSIDPrefix = "0x01060000000000640000000000000000";
/// Answers error 2812 for a procedure the edition does not have (Azure
/// SQL Database has no server-level procedures); false elsewhere.
bool NoSuchProcedureInAzure(Call& c, std::string_view procedure);
/// On Azure SQL Database, answers 208 for a catalog view it lacks (the
/// instance's permissions, its linked servers) and gives true.
bool NoSuchViewInAzure(Call& c, std::string_view view);
/// How many sessions other than except are in the database: the logged-in
/// connections there and its "other_sessions" (sessions of other clients
/// the state says hold it).
int64_t OtherSessions(const State& state, const Json& db, int except);
/// Answers error 40517, Azure SQL Database's refusal of a keyword or
/// option its T-SQL does not have.
void NotInAzure(Reply& reply, std::string_view keyword);
/// The major version of the instance's engine (16 when the state names
/// none, and for engine editions 5 and 8, whatever product version they
/// report).
int MajorVersion(const State& state);
/// The compatibility levels the instance's version accepts, lowest first.
std::vector<int> CompatLevels(const State& state);

/// Answers error 15151, "Cannot VERB the KIND 'NAME', because it does not
/// exist or you do not have permission."
void NotFound(Reply& reply, std::string_view verb, std::string_view kind, std::string_view name);

/// The database the statement runs in (the session's current one); an
/// error answered and null when it is gone.
Json* CurrentDatabase(Call& c);
}  // namespace tessaro::sim::catalog
