#pragma once
// Keeping the secrets a run holds (passwords, vault keys) out of core
// files and away from other processes of the same user.

#include <string_view>

#include "base/error.h"

namespace tessaro::platform {

/// The environment variable that, set to "1", keeps core dumps possible
/// for debugging.
inline constexpr std::string_view kCoreDumpsVariable = "TESSARO_CORE_DUMPS";

/// Marks the process not dumpable (no core file; no ptrace attach and no
/// reading of its memory by other processes of the user) and sets its core
/// file limit to 0, unless kCoreDumpsVariable is "1". A debugger that
/// started the program keeps tracing it. Returns the first failure.
base::Error ForbidCoreDumps();

}  // namespace tessaro::platform
