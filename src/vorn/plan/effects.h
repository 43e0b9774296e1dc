#pragma once
// What the statements of the run take with them: a drop takes away the
// objects that live in or belong to what it drops (a login its server
// role memberships, server permissions and linked logins; a user or a
// role its memberships and permissions; a database everything in it; a
// job its steps and schedules). A resource after the drop that would
// remove one of those finds it gone, in test as in apply, and sends
// nothing.

#include <cstddef>
#include <string>
#include <string_view>

#include "vorn/plan/references.h"
#include "vorn/types/resource_reading.h"

namespace tessaro::vorn {

/// The drop, by a resource before the one at index, that takes away the
/// object reading works on; none when no earlier resource drops what it
/// lives in. Names are compared as collation compares them.
const RunObjects::Change* TakenBefore(const RunObjects& run, const ResourceReading& reading, std::size_t index,
                                      std::string_view collation);

/// The line that says what took the object away: "type::id (file:line):
/// nothing to remove: it goes with 'x', which login::x (file:line)
/// drops before it".
std::string TakenLine(std::string_view place, const RunObjects::Change& drop);

}  // namespace tessaro::vorn
