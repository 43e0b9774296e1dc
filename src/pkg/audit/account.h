#pragma once
// The name of the account the process runs as, which names its audit file.
// Kept inside this package until the platform layer offers the same lookup.

#include <string>

#include "base/error.h"

namespace tessaro::audit {

/// The effective user's name from the password database. Fails when the
/// user has no entry there.
base::Result<std::string> currentAccount();

}  // namespace tessaro::audit
