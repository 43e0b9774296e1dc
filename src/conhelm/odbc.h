#pragma once
// The choice of ODBC driver for the ODBC form of a connection record.

#include <string>
#include <vector>

#include "base/error.h"

namespace tessaro::conhelm {

/// No driver of the preference list is installed: "no drivers found".
extern const base::Error ErrNoDrivers;

/// The first driver of the preference list (newest SQL Server driver first)
/// that is installed on this machine, spelled as in the list. A driver list
/// that cannot be read fails wrapped "getDrivers" ("openkey" when it cannot
/// be reached, "readvaluenames" when it cannot be read whole); none
/// installed gives ErrNoDrivers.
base::Result<std::string> BestDriver();

/// The first driver of the preference list among the installed names, which
/// compare without regard to case; ErrNoDrivers when there is none.
base::Result<std::string> PickDriver(const std::vector<std::string>& installed);

}  // namespace tessaro::conhelm
