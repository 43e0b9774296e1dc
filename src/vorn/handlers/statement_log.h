#pragma once
// Where the statements a handler sends are recorded the moment each has
// run: in an apply pass, the audit log. The driver installs one for the
// thread that processes a target; the handler contract records through it,
// so a statement is on record before the next one is sent, and one that
// went out but did not report success is on record with its error.

#include <string_view>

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
};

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
