#pragma once
// What the statements of the run take with them: a drop takes away the
// objects that live in or belong to what it drops (a login its server
// role memberships, server permissions and linked logins; a user or a
// role its memberships and permissions; a database everything in it; a
// job its steps and schedules). A resource after the drop that would
// remove one of those finds it gone, in test as in apply, and sends
// nothing.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/error.h"
#include "ormo/server.h"
#include "vorn/config/resource_block.h"
#include "vorn/plan/references.h"
#include "vorn/types/resource_reading.h"

namespace tessaro::vorn {

/// The drop, by a resource before the one at index, that takes away the
/// object reading works on; none when no earlier resource drops what it
/// lives in. A database the server keeps read-only or offline is not
/// dropped (its handler leaves it alone). Names are compared as the
/// server's collation compares them; srv is only read, from its catalog.
const RunObjects::Change* TakenBefore(const RunObjects& run, const ResourceReading& reading, std::size_t index,
                                      const ormo::Server& srv);

/// The line that says what took the object away from a resource that
/// would remove it (ensure absent) or change it (alter): "type::id
/// (file:line): nothing to remove: it goes with 'x', which login::x
/// (file:line) drops before it" ("nothing to change" for alter).
std::string TakenLine(std::string_view place, std::string_view ensure, const RunObjects::Change& drop);

/// The steps of the jobs the run changes one step at a time, as each step
/// resource meets them in processing order. sp_delete_jobstep moves every
/// step after the one it removes down one id, so a step resource after a
/// removal meets the step that was one id further; a new step is added
/// after the last. An absent step that names its step removes only the
/// step of that name at its id.
struct StepModel {
  /// By the index of a step resource: the id on the server (as read
  /// before the run) of the step it meets when it runs; 0 when it meets
  /// none, or one the run adds.
  std::unordered_map<std::size_t, std::int64_t> met;
  /// By the index of a step resource: what the run can never settle. A
  /// removal moves a step an earlier resource sets (the next run finds it
  /// at the wrong id), or an absent step without a name leaves a step at
  /// its id after the run (the next run removes that one too); and what
  /// the server refuses: a step added past the last step plus one.
  std::vector<std::pair<std::size_t, base::Error>> faults;

  /// The model of the resources in processing order, with their readings
  /// (none for one that does not run), from the job catalog of srv.
  static StepModel Of(const std::vector<const ResourceBlock*>& resources,
                      const std::vector<const ResourceReading*>& readings, const ormo::Server& srv,
                      const RunObjects& run);
};

/// A schema whose owner a resource of the run changes: ALTER
/// AUTHORIZATION drops every permission on the schema and on its objects,
/// so a permission resource after it finds none held, and one before it
/// would be granted again by the next run.
struct OwnerChange {
  std::size_t index;               // of the schema resource
  std::string database, schema;    // as the resource names them
  std::string owner;               // the one it gives
  const ResourceBlock* resource;
};

/// The owner changes of the resources in processing order (with their
/// readings, none for one that does not run): a schema on the server
/// (from its catalog) whose owner differs from the one its resource gives.
std::vector<OwnerChange> SchemaOwnerChanges(const std::vector<const ResourceBlock*>& resources,
                                            const std::vector<const ResourceReading*>& readings,
                                            const ormo::Server& srv);

/// The last of changes made by a resource before the one at index on the
/// schema of database, names compared as the collation compares them;
/// none when none changes its owner.
const OwnerChange* OwnerChangeBefore(const std::vector<OwnerChange>& changes, std::size_t index,
                                     std::string_view database, std::string_view schema, std::string_view collation);

/// By the index of a permission resource: a permission on a schema, or on
/// an object of it, granted before an owner change of the schema drops
/// it.
std::vector<std::pair<std::size_t, base::Error>> OwnerChangeFaults(const std::vector<OwnerChange>& changes,
                                                                  const std::vector<const ResourceReading*>& readings,
                                                                  std::string_view collation);

}  // namespace tessaro::vorn
