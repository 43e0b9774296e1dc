#pragma once
// Ctrl-C and SIGTERM during a command: the first starts no further target
// or resource and cancels the statements in flight, so that the pass ends
// and records what ran; a second ends the process at once, once the
// statements still in flight are on record with their outcome unknown. At
// the apply prompt the first ends the process at once, with nothing
// applied.

namespace tessaro::app {

/// Blocks SIGINT and SIGTERM in the calling thread (and so in the threads
/// it starts afterwards) and starts the thread that waits for them. Call on
/// the main thread before any other thread starts; later calls do nothing.
/// A signal the process was started with ignored (a background job of a
/// shell) stays ignored for the whole run, as it was before this call.
void WatchInterrupts();

/// True when WatchInterrupts would wait for signal: SIGINT and SIGTERM,
/// unless it is ignored now.
bool Watched(int signal);

/// The number of the first signal received, 0 while none came.
int Interrupted();

/// What the first signal does: notes it and cancels the statements in
/// flight. The watcher calls it; tests call it in place of a signal.
void Interrupt(int signal);

/// Forgets an interrupt and lets statements run again; for tests.
void ResetInterrupt();

/// While one lives (around the confirmation prompt), a signal prints
/// "ERROR interrupted" and ends the process at once with 128 + signal.
class PromptGuard {
 public:
  PromptGuard();
  ~PromptGuard();
  PromptGuard(const PromptGuard&) = delete;
  PromptGuard& operator=(const PromptGuard&) = delete;
};

}  // namespace tessaro::app
