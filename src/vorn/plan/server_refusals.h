#pragma once
// What every server refuses whatever its state holds, decided by a
// resource's values alone: the readers and the check before sending call
// these, so that such a resource is refused before the first statement of
// its target, in the server's own words where it has them. Each function
// is pure; none failing means the value passes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "ormo/agent/date.h"
#include "ormo/edition.h"

namespace tessaro::vorn {

/// Whether the edition keeps a SQL login's SID in the form of Azure SQL
/// Database (5) and a managed instance (8): 32 bytes, a fixed prefix and a
/// GUID. Every other edition keeps 16 bytes.
bool LongSIDs(ormo::Edition edition);

/// A SQL login's SID, "0x" and hexadecimal digits, of the form the
/// edition takes: 16 bytes on SQL Server ("Supplied parameter sid should
/// be binary(16)."), 32 bytes beginning with the fixed prefix on Azure SQL
/// Database and a managed instance.
base::Error RefuseSQLLoginSID(std::string_view sid, ormo::Edition edition = ormo::EditionEnterprise);

/// Refuses a resource of the type that the edition has no object for,
/// naming what the edition lacks, so that the user moves it to a file the
/// edition's targets do not read: on Azure SQL Database the server
/// settings, server permissions, linked servers, linked logins and the
/// Agent's alerts; on a managed instance the Agent's alerts (one that is
/// dropped is refused nowhere: there is none to drop).
base::Error RefuseOnEdition(std::string_view type, std::string_view ensure, ormo::Edition edition);

/// Refuses a member of a classic fixed server role (sysadmin ...) on Azure
/// SQL Database, which has none of them. Names compare as the collation
/// compares them (empty: the default, which ignores case), here and below.
base::Error RefuseFixedServerRoleOnEdition(std::string_view role, ormo::Edition edition,
                                           std::string_view collation = {});

/// Refuses a Windows login (a name with a backslash) on Azure SQL Database
/// and a managed instance: neither creates one FROM WINDOWS.
base::Error RefuseWindowsLoginOnEdition(std::string_view name, ormo::Edition edition);

/// Refuses a linked server without a provider on a release of major
/// version 16 (2022) and later, which no longer ships the provider the
/// server took when none was named.
base::Error RefuseLinkedServerWithoutProvider(std::string_view provider, int major);

/// The password of the named vault credential when it begins like a
/// password hash (0x0100, 0x0200) but is not one: a hash goes into CREATE
/// LOGIN unquoted, so it must be 0x and an even number of hexadecimal
/// digits, 142 characters for a 0x0200 hash.
base::Error RefuseMalformedPasswordHash(std::string_view credential, std::string_view password);

/// Refuses a password hash for a login on Azure SQL Database, whose CREATE
/// LOGIN takes a password only.
base::Error RefuseHashOnEdition(std::string_view credential, ormo::Edition edition);

/// Refuses a password longer than the 128 characters a login's password
/// may have.
base::Error RefusePasswordLength(std::string_view password);

/// The password options of the login name: on a Windows login or group
/// (a name with a backslash) neither may be given; on a SQL login
/// expiration needs the policy.
base::Error RefusePasswordOptions(std::string_view name, std::optional<bool> policy, std::optional<bool> expiration);

/// A grantee no permission is granted to or revoked from: sa, dbo, sys and
/// INFORMATION_SCHEMA.
base::Error RefuseSpecialGrantee(std::string_view principal, std::string_view collation = {});

/// A grantee of a server permission whose permissions are fixed: a fixed
/// server role (sysadmin ...). public takes server permissions, which
/// every login inherits.
base::Error RefuseFixedServerRoleGrantee(std::string_view principal, std::string_view collation = {});

/// The classes of securables a permission resource grants on.
enum class PermissionClass { Server, Database, Schema, Object };

/// Whether the server has the permission (any case) for the class, as
/// sys.fn_builtin_permissions lists them.
bool KnownPermission(PermissionClass cls, std::string_view permission);
/// Refuses a permission the class does not have: in the server's words
/// when another class has it, else naming the class.
base::Error RefuseUnknownPermission(PermissionClass cls, std::string_view permission);

/// Refuses a permission the class has only from a later release than the
/// target's major version, or only on another edition (the names that
/// exist on Azure SQL Database alone); names no release of its own
/// brought pass.
base::Error RefusePermissionOfRelease(PermissionClass cls, std::string_view permission, ormo::Edition edition,
                                      int major);

/// The kinds of objects the server keeps some of for itself.
enum class DropKind { Login, User, Role, Schema, Database };

/// Refuses dropping what the server never drops: the login sa; the users
/// dbo, guest, sys and INFORMATION_SCHEMA; a fixed database role or
/// public; the schemas of the system and of the fixed roles; a system
/// database.
base::Error RefuseSystemDrop(DropKind kind, std::string_view name, std::string_view collation = {});

/// Refuses a schedule's start or end outside the Agent's dates, or an end
/// before the start.
base::Error CheckScheduleDates(ormo::agent::Date start, ormo::agent::Date end);

/// Refuses a sub-day interval of no units: the schedule would repeat
/// without pause.
base::Error RefuseZeroInterval(std::int64_t count);

/// Refuses an alert that neither an error number nor a severity raises.
base::Error RefuseAlertWithoutEvent(std::int64_t messageID, std::int64_t severity);

/// Refuses a job or operator name holding '%', which the Agent's
/// procedures refuse; param is the procedure's parameter ("@job_name").
base::Error RefuseAgentName(std::string_view param, std::string_view name);

/// The range of the server's int parameters.
inline constexpr std::int64_t kIntParameterMax = 2147483647;

/// Refuses a number for the int parameter param outside least and the
/// largest int, with a text made from those bounds.
base::Error CheckIntParameter(std::string_view param, std::int64_t value, std::int64_t least);

/// Refuses a linked server of the instance's own name: the server keeps
/// itself among its servers.
base::Error RefuseLinkedServerNamedAsInstance(std::string_view name, std::string_view instance,
                                              std::string_view collation = {});

/// Refuses a for_versions entry that names no release the program knows:
/// it would skip the resource on every server.
base::Error RefuseUnknownRelease(std::string_view release);

/// Refuses a block label holding a NUL character, which no name the
/// server keeps can hold.
base::Error RefuseNulInLabels(const std::vector<std::string>& labels);

/// The server's words (error 15151) for an object or principal a
/// statement names that it does not find: "Cannot <verb> the <kind>
/// '<name>', because it does not exist or you do not have permission."
std::string MissingObjectWords(std::string_view verb, std::string_view kind, std::string_view name);

/// The server's words (error 15007) for a login a statement names that it
/// does not find.
std::string NotALoginWords(std::string_view name);

/// The server's words (error 911) for a database a connection or USE names
/// that is not there.
std::string DatabaseMissingWords(std::string_view name);

/// Refuses an empty or blank name of attr, which the statement could not
/// quote.
base::Error RefuseBlankName(std::string_view attr, std::string_view name);

}  // namespace tessaro::vorn
