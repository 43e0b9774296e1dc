#pragma once
// The audit records of one target in an apply pass, written while its
// resources run: each statement's record the moment the statement has run,
// before the next one is sent, so a kill, a power loss or a full disk
// between two statements loses none of the ones already run.

#include <chrono>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "ormo/server.h"
#include "ormo/tsql/script.h"
#include "pkg/audit/logfile.h"
#include "vorn/run/statement_log.h"
#include "vorn/run/process_result.h"

namespace tessaro::app {

/// The statement log of the worker thread while it applies one target:
/// every record carries the time, and the domain, instance and login of
/// the target's handle.
class AuditTrail : public vorn::StatementLog {
 public:
  AuditTrail(audit::LogFile& log, const ormo::Server& srv) : log_(log), srv_(srv) {}
  /// Whatever it left in flight is no longer.
  ~AuditTrail() override;
  AuditTrail(const AuditTrail&) = delete;
  AuditTrail& operator=(const AuditTrail&) = delete;

  /// A resource begins: nothing of it is on record yet.
  void StartResource();
  /// The resource's audit message, once per resource.
  base::Error Message(std::string_view message) override;
  /// One statement that was sent; "err" with its error when it failed. A
  /// record that cannot be written prints the statement's (masked) text at
  /// ERROR, so that it is known all the same.
  base::Error Statement(const ormo::tsql::Script& script) override;
  /// Keeps the records of the statements in flight for RecordInFlight;
  /// each record written later takes its own out of them.
  void Sending(std::vector<ormo::tsql::Script> unknown, std::string_view message) override;
  void Settled() override;
  /// The resource is done: its audit message when not on record yet and,
  /// when it failed without a failed statement on record, one "err" record
  /// of its failure, so the audit shows where the resource stopped.
  void FinishResource(const vorn::ProcessResult& pr);

  /// The first record that could not be written, wrapped
  /// "logfile.writeevent.msg" or "logfile.writeevent.script": the target
  /// ends with it.
  const base::Error& Err() const { return err_; }

 private:
  base::Error write(audit::Event event, std::string_view label);
  audit::Event stamped(audit::Event event) const;

  audit::LogFile& log_;
  const ormo::Server& srv_;
  bool messageWritten_ = false;
  bool failureWritten_ = false;
  base::Error err_;
};

/// For a process about to end at once (a second interrupt): writes the
/// records of every trail's statements in flight, as their Sending gave
/// them, after the records other threads are writing now. Waits for those
/// and for the audit file no later than deadline, never longer; a record
/// not written by then prints its statement at ERROR, as a failed write
/// does. The trails' threads write nothing afterwards.
void RecordInFlight(std::chrono::steady_clock::time_point deadline);

}  // namespace tessaro::app
