#pragma once
// Who and where the program runs: the computer's host name and the account
// name of the current effective user.

#include <string>

#include "base/error.h"

namespace tessaro::platform {

/// The host name the system reports (gethostname). Fails with the
/// system's error.
base::Result<std::string> HostName();

/// The account name of the effective user, from the password database.
/// Fails with "user: unknown userid N" when the database has no entry, or
/// with the system's error.
base::Result<std::string> UserName();

}  // namespace tessaro::platform
