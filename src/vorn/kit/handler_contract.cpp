/*
 * SecretStatement builds a statement's running and masked texts side by side, and HandlerRun logs
 * each statement and, in apply mode, sends it through the server and records it. Every Run
 * overload goes through the private run. That run logs the masked or plain text, brackets the send
 * with Sending and Settled on the thread's statement log, and records the outcome inside the
 * send's callback. Record and Sending share messageRecorded_, so the resource's audit message goes
 * to the log once, ahead of its first statement.
 */
#include "vorn/kit/handler_contract.h"

#include <utility>

#include "base/secret.h"
#include "ormo/lake/odbc.h"
#include "vorn/run/statement_log.h"

namespace tessaro::vorn {

SecretStatement::SecretStatement(size_t capacity) {
  text_.reserve(capacity);
  masked_.reserve(capacity);
}

// Only the running text is wiped; the masked text holds no secret.
SecretStatement::~SecretStatement() { base::Wipe(text_); }

// Makes room for more bytes in the running text. A bigger buffer is taken
// by hand so that the old one, which may hold the secret, is wiped before
// it is freed.
void SecretStatement::reserve(size_t more) {
  // Growth doubles the needed size: with 10 bytes held, capacity 16 and 20 more to come, the new
  // buffer reserves 60.
  if (text_.size() + more <= text_.capacity()) return;
  std::string bigger;
  bigger.reserve(2 * (text_.size() + more));
  bigger.append(text_);
  base::Wipe(text_);
  text_.swap(bigger);
}

void SecretStatement::Append(std::string_view text) {
  reserve(text.size());
  text_.append(text);
  masked_.append(text);
}

void SecretStatement::AppendSecret(std::string_view secret, std::string_view masked) {
  reserve(secret.size());
  text_.append(secret);
  masked_.append(masked);
}

HandlerRun::HandlerRun(const ormo::Server& srv, bool apply, std::string database, SQLLine line)
    : srv_(srv), apply_(apply), database_(std::move(database)), line_(line) {}

void HandlerRun::Found(std::string_view message, Tone tone) {
  result.Dirty = true;
  if (tone == Tone::Removal) logRemoveMessage(srv_.InstanceName, message);
  else logMessage(srv_.InstanceName, message);
}

bool HandlerRun::run(std::string_view database, std::string_view text, std::string_view logged,
                     std::string_view label, std::chrono::seconds timeout) {
  // The timeout, zero unless given, is passed to Execute unchanged.
  return run(database, logged, label, [&](const ormo::lake::Pool::Outcome& outcome) {
    return srv_.Execute(database, text, outcome, timeout);
  });
}

bool HandlerRun::run(std::string_view database, std::string_view logged, std::string_view label, const Send& send) {
  if (line_ == SQLLine::Database) logSQLDB(srv_.InstanceName, database, logged);
  else logSQL(srv_.InstanceName, logged);
  // Test mode stops after the log line: nothing is sent or recorded and the handler goes on.
  if (!apply_) return true;
  // The statement goes on record the moment its outcome is known, while
  // its connection is still held: the reset that follows before the
  // connection goes back to its pool may be slow to answer, or never be,
  // and a run killed meanwhile must still have the record. A failure
  // before sending changed nothing and is not recorded.
  base::Error failed;
  bool recorded = false;
  // Sending comes before send so that a record exists even if the process ends in the middle of
  // the request.
  Sending(database, {std::string(logged)}, base::Wrap(label, EndedInFlight()));
  base::Error err = send([&](const base::Error& outcome) {
    // An error that never reached the server leaves recorded false, so the send's error is
    // reported with no record written.
    if (outcome && !ormo::lake::Sent(outcome)) return;
    recorded = true;
    failed = Record(database, logged, base::Wrap(label, outcome));
  });
  Settled();
  // With no record, the send's own error stops the run; a send that returned no error and never
  // called back counts as success.
  if (!recorded) return err ? Stop(base::Wrap(label, err)) : true;
  return failed ? Stop(failed) : true;
}

base::Error HandlerRun::Record(std::string_view database, std::string_view statement, const base::Error& err) {
  base::Error unrecorded;
  if (StatementLog* log = CurrentStatementLog()) {
    // The audit message is written once, before the first statement recorded; if writing it fails,
    // the statement itself is not written.
    if (!result.LogMessage.empty() && !messageRecorded_) {
      messageRecorded_ = true;
      unrecorded = log->Message(result.LogMessage);
    }
    if (!unrecorded) unrecorded = log->Statement({std::string(database), std::string(statement), true, err});
  }
  if (!err) result.AddStatement(std::string(database), std::string(statement));
  // When both fail, the statement's error leads and the record's failure is folded into its text.
  if (err && unrecorded) return base::Errorf("%s (its audit record was not written: %s)", err.Message(), unrecorded.Message());
  return err ? err : unrecorded;
}

void HandlerRun::Sending(std::string_view database, const std::vector<std::string>& statements,
                         const base::Error& err) {
  StatementLog* log = CurrentStatementLog();
  if (log == nullptr) return;
  std::vector<ormo::tsql::Script> unknown;
  for (const auto& s : statements) unknown.push_back({std::string(database), s, true, err});
  log->Sending(std::move(unknown), messageRecorded_ ? std::string_view() : std::string_view(result.LogMessage));
}

void HandlerRun::Settled() {
  if (StatementLog* log = CurrentStatementLog()) log->Settled();
}

bool HandlerRun::Run(std::string_view statement, std::string_view label) {
  return run(database_, statement, statement, label);
}

bool HandlerRun::Run(std::string_view statement, std::string_view label, std::chrono::seconds timeout) {
  return run(database_, statement, statement, label, timeout);
}

bool HandlerRun::RunIn(std::string_view database, std::string_view statement, std::string_view label) {
  return run(database, statement, statement, label);
}

bool HandlerRun::Run(const SecretStatement& statement, std::string_view label) {
  return run(database_, statement.Text(), statement.Masked(), label);
}

// send must carry the running text itself; only the masked text is logged and recorded here.
bool HandlerRun::Run(const SecretStatement& statement, std::string_view label, const Send& send) {
  return run(database_, statement.Masked(), label, send);
}

bool HandlerRun::Change(std::string_view message, std::string_view statement, std::string_view label, Tone tone) {
  Found(message, tone);
  return Run(statement, label);
}

bool HandlerRun::Stop(base::Error err) {
  result.Error = std::move(err);
  return false;
}

ProcessResult HandlerRun::Fail(base::Error err) {
  Stop(std::move(err));
  return Done();
}

}  // namespace tessaro::vorn
