#pragma once
// Reading a secret from the terminal without echo. Echo is turned off and
// the line discipline stays canonical, so the terminal still handles
// backspace and the line ends at Enter. The saved mode is put back on
// every path, also when SIGINT, SIGTERM, SIGHUP or SIGTSTP arrives during
// the read: the handler restores the mode and then lets the signal take
// its usual course (after SIGTSTP and the later SIGCONT, echo is off again
// and the read goes on).

#include <string>

#include "base/error.h"

namespace tessaro::platform {

/// The cause when the descriptor is no terminal: "not a terminal".
extern const base::Error ErrNotATerminal;

/// One line typed on the terminal fd (standard input by default), without
/// the line end, nothing of it echoed. Fails with ErrNotATerminal, with
/// "EOF" when the input ends before any character, or with the system's
/// error. Only one read runs at a time. The caller wipes the result
/// (base::Wipe); no other copy of it stays in memory.
base::Result<std::string> ReadSecretLine(int fd = 0);

}  // namespace tessaro::platform
