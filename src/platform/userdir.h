#pragma once
// The current user's data folder, where per-user state of the program
// lives.

#include <string>

#include "base/error.h"

namespace tessaro::platform {

/// $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share.
/// Fails when neither can be found.
base::Result<std::string> UserDataDir();

}  // namespace tessaro::platform
