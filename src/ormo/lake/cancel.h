#pragma once
// Cancelling the statements in flight, for a run the user interrupts: the
// driver sends the server an attention on every connection that is running
// a statement, and no new statement or connection starts afterwards.

#include <cstddef>

#include "base/error.h"

namespace tessaro::ormo::lake {

/// The error of a statement or connection refused after CancelAll.
extern const base::Error ErrCancelled;

/// Cancels the statements running now on any connection of the process
/// (each fails with the driver's cancel error, the connection stays usable)
/// and makes every later statement and connection fail with ErrCancelled.
/// A statement sent less than a moment ago is left for a later call (the
/// driver cannot cancel a request it is still writing): returns how many
/// were left, and callers repeat the call, a little later, until it gives
/// 0. Each statement is cancelled once. Safe to call from any thread,
/// while other threads run statements.
size_t CancelAll();

/// The number of statements open now on any connection.
size_t StatementsInFlight();

/// True once CancelAll was called (and not reset).
bool CancelRequested();

/// Lets statements run again; for tests.
void ResetCancel();

}  // namespace tessaro::ormo::lake
