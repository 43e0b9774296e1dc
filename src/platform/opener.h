#pragma once
// Opening an address in the user's default browser, in place of the
// desktop shell's "open" verb: the desktop's opener program is started from
// an argument vector, never through a shell.

#include <string>

#include "base/error.h"

namespace tessaro::platform {

/// Runs program (looked up on PATH; "xdg-open" by default) with url as its
/// only argument and waits for it. Fails when the program cannot be
/// started, is killed, or exits with a status other than 0.
base::Error OpenURL(const std::string& url, const std::string& program = "xdg-open");

}  // namespace tessaro::platform
