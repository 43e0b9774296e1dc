#pragma once
// What the server refuses of a resource by what its catalogs hold: a
// setting's range, the compatibility levels of the release, the Agent's
// history limit, a job's steps and schedules, an object's type, the
// connected login.
// Each function answers from the catalog snapshots the handlers then
// answer from (read once per target), so the check before sending refuses
// such a resource before the first statement of its target. A catalog
// that cannot be read is no fault here: the handler reports it.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "ormo/server.h"
#include "vorn/types/resource_reading.h"

namespace tessaro::vorn {

/// A configuration setting the server does not have, or a value
/// sp_configure or the program refuses for it (out of its range, a
/// setting that waits for a restart, max server memory under the floor).
/// Whether the handler leaves the setting alone on the server: backup
/// compression outside Enterprise, Standard and Developer.
bool IgnoredConfiguration(std::string_view name, const ormo::Server& srv);

/// Whether value asks for a value computed on the server, for the setting
/// of that name as the server spells it (-1 for max degree of parallelism
/// and max server memory (MB)).
bool ComputedConfiguration(std::string_view name, std::int64_t value);

std::vector<base::Error> ConfigurationServerFaults(const ResourceReading& reading, const ormo::Server& srv);

/// A compatibility level the server's release does not take.
std::vector<base::Error> DatabaseServerFaults(const ResourceReading& reading, const ormo::Server& srv);

/// Refuses a per-job history limit above the total (none: not set) or
/// with no total kept (-1).
base::Error RefuseJobHistory(std::optional<std::int64_t> total, std::int64_t perJob);

/// A per-job history limit above the total the server keeps, when the
/// resource leaves the total as it is.
std::vector<base::Error> AgentServerFaults(const ResourceReading& reading, const ormo::Server& srv);

/// A new step at step id of a job that has steps steps when it is added:
/// the server takes 1 to the last one plus one.
base::Error RefuseStepID(std::string_view job, std::int64_t id, std::int64_t steps);

/// A schedule resource of a job that has more than one schedule.
std::vector<base::Error> JobScheduleServerFaults(const ResourceReading& reading, const ormo::Server& srv);

/// Whether an object of the type (U, V, P ... as sys.objects has it) takes
/// the permission: a table or view is never executed.
bool ObjectTakes(std::string_view type, std::string_view permission);

/// A permission the object's type does not take (EXECUTE on a table).
std::vector<base::Error> ObjectPermissionServerFaults(const ResourceReading& reading, const ormo::Server& srv);

/// What the target's edition or release has no object or form for, by the
/// resource's type, whatever its catalogs hold: the server-scope types on
/// Azure SQL Database, a fixed server role's member there, a Windows
/// login on Azure SQL Database and a managed instance, an alert on a
/// managed instance, a SID of the other edition's form, a linked server
/// without a provider from 2022, a permission name of a later release.
std::vector<base::Error> EditionFaults(const ResourceReading& reading, const ormo::Server& srv);

/// Dropping the login the program is connected as.
std::vector<base::Error> LoginServerFaults(const ResourceReading& reading, const ormo::Server& srv);

}  // namespace tessaro::vorn
