#pragma once
// The one way every resource handler reports and makes a change: a
// difference sets Dirty and logs its message line, the statement that
// mends it is logged before it would run, and in apply mode it runs and is
// recorded in the result. Test and apply mode log alike; only apply runs.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "ormo/server.h"
#include "vorn/run/process_result.h"

namespace tessaro::vorn {

/// How a message line is shown: a difference or a creation, or a removal
/// (drop, disabling, revoking) in the removal colour.
enum class Tone { Change, Removal };

/// How a statement line is written: "[server] SQL: ..." for server-level
/// objects, or with the database ("[server] [db] SQL: ...", plain for
/// master) for objects inside a database.
enum class SQLLine { Server, Database };

/// A statement that carries a secret, built piece by piece into two texts
/// at once: the text that runs, which holds the secret, and the masked text
/// that is logged and recorded. The running text stays in one buffer that
/// is wiped when it grows and when the statement goes, so no copy of the
/// secret is left behind in freed memory.
class SecretStatement {
 public:
  /// capacity: the expected length of the running text (it grows if need be).
  explicit SecretStatement(size_t capacity = 256);
  ~SecretStatement();
  SecretStatement(const SecretStatement&) = delete;
  SecretStatement& operator=(const SecretStatement&) = delete;

  /// Appends text to both forms.
  void Append(std::string_view text);
  /// Appends secret to the running text and masked to the masked text.
  void AppendSecret(std::string_view secret, std::string_view masked);

  /// The text that runs. Never log it.
  std::string_view Text() const { return text_; }
  /// The text that is logged and recorded.
  const std::string& Masked() const { return masked_; }

 private:
  void reserve(size_t more);

  std::string text_;
  std::string masked_;
};

/// The run of one handler call: its result, the handle statements run
/// through, the mode and the database of its statements. A handler starts
/// one, reports each difference with Found and each statement with Run (or
/// both with Change), stops at the first false, and returns Done().
class HandlerRun {
 public:
  /// srv heads every log line with its InstanceName and runs the
  /// statements; database is where they run ("master" for server objects).
  HandlerRun(const ormo::Server& srv, bool apply, std::string database = "master",
             SQLLine line = SQLLine::Server);

  /// The result so far.
  ProcessResult result = NewProcessResult();

  /// Whether statements run (apply mode).
  bool applying() const { return apply_; }

  /// A difference: sets Dirty and logs message with logMessage (Change) or
  /// logRemoveMessage (Removal).
  void Found(std::string_view message, Tone tone = Tone::Change);

  /// Logs the statement line; in apply mode runs it in the run's database
  /// and records it (Record): a statement that reached the server is on
  /// record as soon as its outcome is known, before its connection goes
  /// back to its pool or carries another request, and one that succeeded is
  /// appended to the
  /// result's scripts. A failed run is wrapped with label into the result's
  /// Error; then it returns false and the handler must return.
  bool Run(std::string_view statement, std::string_view label);
  /// Run in another database (a change script's own database).
  bool RunIn(std::string_view database, std::string_view statement, std::string_view label);
  /// Run whose statement waits for its answer at most timeout
  /// (ormo::Server::Execute).
  bool Run(std::string_view statement, std::string_view label, std::chrono::seconds timeout);
  /// Run of a statement with a secret: the masked text is logged and
  /// recorded, the real text runs.
  bool Run(const SecretStatement& statement, std::string_view label);
  /// How a statement goes to the server: sent with the outcome to call
  /// (ormo::Server::Execute's), its error returned.
  using Send = std::function<base::Error(const ormo::lake::Pool::Outcome& outcome)>;
  /// Run of a statement with a secret that send sends its own way (with
  /// the query that reads what it left, say): logged, recorded and failed
  /// as Run's.
  bool Run(const SecretStatement& statement, std::string_view label, const Send& send);

  /// Found, then Run: one difference and the statement that mends it.
  bool Change(std::string_view message, std::string_view statement, std::string_view label,
              Tone tone = Tone::Change);

  /// Records a statement that was sent, here or by other means (a
  /// transaction, a command-line tool): its record goes to the thread's
  /// statement log at once (after the resource's audit message, when the
  /// result has one not yet recorded), with err as its error when it did
  /// not report success; one that succeeded is appended to the result's
  /// scripts. Returns err, the failure to write the record, or both in one
  /// error when both failed.
  base::Error Record(std::string_view database, std::string_view statement, const base::Error& err = {});

  /// Statements of database about to go out (one, or a transaction's at
  /// its commit): until Settled, the thread's statement log holds their
  /// records, each with err as its error (EndedInFlight wrapped with the
  /// statement's label), after the resource's audit message when that is
  /// not on record yet, for a process that ends before their outcome is
  /// known.
  void Sending(std::string_view database, const std::vector<std::string>& statements, const base::Error& err);
  /// Nothing of the run is in flight any more.
  void Settled();

  /// Sets the result's Error and returns false: the handler must return.
  bool Stop(base::Error err);
  /// The result with err as its Error: `return run.Fail(base::Wrap(...));`.
  ProcessResult Fail(base::Error err);

  /// The result, handed back.
  ProcessResult Done() { return std::move(result); }

 private:
  bool run(std::string_view database, std::string_view text, std::string_view logged, std::string_view label,
           std::chrono::seconds timeout = {});
  bool run(std::string_view database, std::string_view logged, std::string_view label, const Send& send);

  const ormo::Server& srv_;
  bool apply_;
  std::string database_;
  SQLLine line_;
  bool messageRecorded_ = false;
};

}  // namespace tessaro::vorn
