#pragma once
// The ODBC drivers registered with the driver manager (unixODBC's
// odbcinst.ini), read through the installer library.

#include <string>
#include <vector>

#include "base/error.h"

namespace tessaro::platform {

/// The error when the driver list is larger than the installer can hand
/// over in one buffer, so that it would be read cut short.
extern const base::Error ErrODBCDriverListTooLong;

/// The names of the installed ODBC drivers in the order the driver manager
/// lists them. Fails with the installer's message when the list cannot be
/// reached (its configuration is missing or unreadable), and with
/// ErrODBCDriverListTooLong.
base::Result<std::vector<std::string>> InstalledODBCDrivers();

}  // namespace tessaro::platform
