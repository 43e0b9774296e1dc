#pragma once
// Where the statements a handler sends are recorded the moment each has
// run: in an apply pass, the audit log. The driver installs one for the
// thread that processes a target; the handler contract records through it,
// so a statement is on record before the next one is sent, and one that
// went out but did not report success is on record with its error.

#include <string_view>
#include <vector>

#include "base/error.h"
#include "ormo/tsql/script.h"

namespace tessaro::vorn {

/// The receiver of the records of one thread's handlers.
class StatementLog {
 public:
  virtual ~StatementLog() = default;
  /// Records the audit message of the resource being processed, before its
  /// first statement. A failure means it is not on record.
  virtual base::Error Message(std::string_view message) = 0;
  /// Records one statement that was sent: its database, its text as logged
  /// (passwords masked) and, when it did not report success, its Error. A
  /// failure means the record is not written: the handler stops.
  virtual base::Error Statement(const ormo::tsql::Script& script) = 0;

  /// The statements about to go out (one, or a transaction's at its
  /// commit) are in flight until their records are written or Settled:
  /// should the process end meanwhile, each is recorded as given here, its
  /// Error saying that its outcome is unknown, after message when that is
  /// not empty (the resource's audit message, not on record yet). Replaces
  /// what an earlier call left in flight.
  virtual void Sending(std::vector<ormo::tsql::Script> unknown, std::string_view message) = 0;
  /// Nothing of this thread is in flight any more: its records are
  /// written, or it never left.
  virtual void Settled() = 0;
};

/// The cause on record for a statement in flight when the process ends
/// before its outcome is known (a second interrupt): "the statement was
/// sent and its outcome is unknown: interrupted", the kind of a lost answer.
base::Error EndedInFlight();

/// Makes log the statement log of the calling thread while it lives (null:
/// none), and puts the one before it back when it goes.
class StatementLogScope {
 public:
  explicit StatementLogScope(StatementLog* log);
  ~StatementLogScope();
  StatementLogScope(const StatementLogScope&) = delete;
  StatementLogScope& operator=(const StatementLogScope&) = delete;

 private:
  StatementLog* previous_;
};

/// The calling thread's statement log, or null (a test pass, or no driver).
StatementLog* CurrentStatementLog();

}  // namespace tessaro::vorn
