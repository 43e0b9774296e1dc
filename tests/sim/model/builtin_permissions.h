#pragma once
// The permission names the server knows for each class of securable, as
// sys.fn_builtin_permissions lists them, and which of an object's
// permissions fit its type. A GRANT or REVOKE of a name the class does not
// have, or of one the object's type does not take (EXECUTE on a table), is
// refused as the server refuses it.

#include <string_view>

namespace tessaro::sim::permissions {

/// True when the server has the permission (upper case, single blanks) for
/// the class: "SERVER", "DATABASE", "SCHEMA" or "OBJECT".
bool Known(std::string_view cls, std::string_view permission);

/// True when the release of the major version (on the edition: 5 is Azure
/// SQL Database) has the permission the class knows: the names later
/// releases brought (the granular ones of 2022 ...) are not on earlier
/// ones, and a few database names are Azure SQL Database's alone.
bool InRelease(std::string_view cls, std::string_view permission, int major, int edition);

/// True when some class has the permission.
bool KnownAnywhere(std::string_view permission);

/// True when an object of the catalog type (U, V, P, FN, ...) takes the
/// permission of class OBJECT; an unknown type takes every one.
bool FitsObject(std::string_view type, std::string_view permission);

}  // namespace tessaro::sim::permissions
