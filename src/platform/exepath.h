#pragma once
// The path of the running executable, from /proc/self/exe.

#include <string>

#include "base/error.h"

namespace tessaro::platform {

/// The absolute path of the running executable.
base::Result<std::string> ExecutablePath();

}  // namespace tessaro::platform
