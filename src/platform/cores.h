#pragma once
// How many cores the running process may use.

namespace tessaro::platform {

/// The cores the process may run on (its CPU affinity, so a process
/// started under taskset counts only its own), else the machine's; 0 when
/// neither can be told.
unsigned Cores();

}  // namespace tessaro::platform
