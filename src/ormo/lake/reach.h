#pragma once
// What a statement that may change what the server stores can change: the
// rows of the catalogs the readers keep (see ormo/snapshot.h) that it names
// and those its effects reach, or, where that is not known, everything.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessaro::ormo::lake {

/// The catalogs the readers keep, by the names they keep them under: a
/// statement's reach names them, so a reader must use these.
namespace catalogs {
inline constexpr std::string_view kLogins = "logins";                            // by login
inline constexpr std::string_view kServerPermissions = "server_permissions";    // by login, permission
inline constexpr std::string_view kServerRoleMembers = "server_role_members";   // by login, role
inline constexpr std::string_view kDatabases = "databases";                      // by database
inline constexpr std::string_view kDatabaseUsers = "database_users";            // by user
inline constexpr std::string_view kDatabaseRoleMembers = "database_role_members";  // by role, user
// The permissions of a database, schema or object, by schema, object,
// permission and user.
inline constexpr std::string_view kDatabasePermissions = "database_permissions";
inline constexpr std::string_view kSchemaPermissions = "schema_permissions";
inline constexpr std::string_view kObjectPermissions = "object_permissions";
inline constexpr std::string_view kJobs = "jobs";  // of msdb, by job
// The sessions in each database, by database: a change reaches those of
// the database it runs in (a session of ours is there) and of the database
// it creates or drops.
inline constexpr std::string_view kSessions = "other_sessions";
/// Every catalog of a database.
inline constexpr std::string_view kEvery = "*";
}  // namespace catalogs

/// Rows a change may have changed: of one catalog (or of every catalog,
/// catalogs::kEvery) of one database (empty for the instance's catalogs),
/// the whole catalog, the row whose key is key, or the rows whose key has
/// key as its part number part. Names are compared as the most permissive
/// collation would.
struct Mark {
  static constexpr int kWhole = -2;
  static constexpr int kKey = -1;
  std::string catalog;
  std::string database;
  int part = kWhole;
  std::string key;
};

/// What a change may have changed: everything, or only what its marks say.
struct Reach {
  bool everything = true;
  std::vector<Mark> marks;

  /// Nothing at all (the start of a transaction).
  static Reach None() { return Reach{false, {}}; }
  /// Adds what other may have changed.
  void Merge(const Reach& other);
};

/// A statement's reach, for one that runs in database. A plain BEGIN,
/// COMMIT or ROLLBACK of a transaction is its step: the first reaches
/// nothing, what the others may change is what the statements inside
/// reached, which only the connection knows. A statement whose form is not
/// one of the known changes reaches everything, as does one that does not
/// read.
struct StatementReach {
  enum class Step { Change, Begins, Commits, RollsBack };
  Step step = Step::Change;
  Reach reach;
};
StatementReach ReachOf(std::string_view statement, std::string_view database);

/// The text of statements sent as one transaction in one request:
///   SET XACT_ABORT ON;
///   BEGIN TRY
///   BEGIN TRANSACTION;
///   s1;
///   ...
///   COMMIT TRANSACTION;
///   END TRY
///   BEGIN CATCH
///   IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION;
///   THROW;
///   END CATCH;
/// XACT_ABORT rolls back on an error that ends the batch; the CATCH block
/// also takes the errors a procedure raises and carries on after (an
/// msdb procedure's RAISERROR), rolls back and raises the error again, so
/// that no statement after a failed one runs and nothing of them stays.
/// ReachOf reads such a text as the statements in it.
std::string TransactionText(std::span<const std::string> statements);

}  // namespace tessaro::ormo::lake
