#pragma once
// One connection to SQL Server through the FreeTDS ODBC driver: opening,
// running a statement (a plain batch, or sp_executesql with parameters) and
// reading typed values with their column names.

#include <atomic>
#include <chrono>
#include <functional>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "ormo/lake/changes.h"
#include "ormo/lake/url.h"
#include "ormo/lake/value.h"

namespace tessaro::ormo::lake {

/// The ODBC connection string for the parameters (driver, server, login,
/// database, application, protocol version, character set, text size and
/// encryption). Every value goes in braces, undoubled, as this driver and
/// the driver manager read them back: a value may hold ";", "=", "{", "}"
/// and quotes, except that after its first "}" it may hold neither ";" nor
/// "=". Such a value, or one holding NUL, would end early for one of the two
/// and let its rest add keywords: it is refused, with an error that names
/// the value (password, database name, ...) but never repeats it.
/// With a section, the server is named by that section of the driver's
/// configuration file instead of by host and port. Fails for the protocols
/// this platform lacks (named pipes, shared memory).
base::Result<std::string> ConnectString(const Params& p, std::string_view driver, std::string_view section = {});

/// The statement sent for a parameterised request: the declaration list of
/// sp_executesql ("@p1 nvarchar(max),@user bigint") for the arguments.
/// Fails on a named argument whose name is not a plain identifier.
base::Result<std::string> ParamDeclarations(const Args& args);

/// The mark of a statement that went out to the server but whose answer did
/// not say how it ended: the connection was lost, the statement was
/// cancelled or timed out while its answer was on the way. The server may
/// have run it. A failure without this mark either never reached the server
/// (no connection, refused before sending) or is the server's own answer.
extern const base::Error ErrOutcomeUnknown;

/// Whether a failure of a statement came after it went out to the server:
/// the server's own answer, or ErrOutcomeUnknown. A failure before sending
/// (no pool, no connection, refused after a cancel) changed nothing.
bool Sent(const base::Error& err);

/// One open ODBC connection. Not safe for concurrent use: a pool hands it to
/// one user at a time. At most one statement is open on it.
class Conn {
 public:
  /// Connects with the parameters; the login time-out is the connect
  /// time-out (or the dial time-out when only that is given), and a driver
  /// that refuses it fails the connection. A connection that requires
  /// encryption checks the server's certificate against the CA bundle (see
  /// SetCAFile) and fails when it does not verify; it needs the driver's
  /// configuration prepared at set-up (PrepareConfig).
  static base::Result<std::unique_ptr<Conn>> Open(const Params& p);
  ~Conn();
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  /// Runs a statement and reads every result to the end. A failure after
  /// the statement was sent that is not the server's answer (see
  /// ErrOutcomeUnknown) carries that mark. With a time-out, a statement not
  /// answered within it is cancelled and fails so marked (the driver's
  /// query time-out); none waits as long as the server takes.
  base::Error Exec(std::string_view query, const Args& args, std::chrono::seconds timeout = {});

  /// Runs a statement and stops at its first result that has columns (none
  /// may have: Columns() is then empty and Fetch finds no row). ran, when
  /// given, gets the error of the text's first statement, or none, before
  /// the results after it are read.
  base::Error Start(std::string_view query, const Args& args,
                    const std::function<void(const base::Error&)>& ran = {});
  /// The column names of the started result.
  const std::vector<std::string>& Columns() const { return columns_; }
  /// Reads the next row into row; false at the end of the result.
  base::Result<bool> Fetch(std::vector<Value>& row);
  /// Ends the started statement, reading what is left of its results so
  /// that a failure in a later statement of the batch is reported. Stops at
  /// a failure that moves no further (no message, or an invalid handle).
  base::Error Finish();

  /// The database the connection is in now, as the server last reported it.
  std::string CurrentDatabase();
  /// The database the connection was opened in.
  const std::string& InitialDatabase() const { return initial_db_; }
  /// True after a transport failure, or when the driver finds the
  /// connection dead: such a connection must not be used again.
  bool Broken();
  /// When the connection was opened.
  std::chrono::steady_clock::time_point Created() const { return created_; }
  /// True once a statement that may change the session (see
  /// LeavesSessionAsIs) was sent on it since it opened or was last reset.
  bool SessionChanged() const { return session_changed_ || transactions_ > 0; }
  /// Tells the connection its session was put back as a new one's.
  void SessionWasReset() {
    session_changed_ = false;
    transactions_ = 0;
    inside_ = Reach::None();
  }
  /// Counts, in counter, every statement that may change what the server
  /// stores (see ReadsOnly): once when it is sent and once when it is done,
  /// so that a reader that notes the count before it reads and finds it
  /// unchanged later knows no such statement ran or was running meanwhile.
  void CountChangesIn(std::shared_ptr<ChangeLog> counter) { changes_ = std::move(counter); }
  /// Exec of the pool's reset batch, which is not counted as a change: the
  /// ROLLBACK in it ends only a transaction whose statements were counted
  /// as they ran, and leaves what other connections could read as it was.
  base::Error ExecReset(std::string_view batch);

 private:
  Conn() = default;
  base::Error Run(std::string_view query, const Args& args);
  base::Error NextResultWithColumns();
  base::Error Diag(short type, void* handle, std::string_view label);
  // Diag for a failure after the statement was sent: marked
  // ErrOutcomeUnknown unless the diagnostics are the server's answer.
  base::Error SentDiag(short type, void* handle);
  static bool HasDiag(short type, void* handle);
  void FreeStatement();
  // Reading one column of the fetched row, by its SQL type.
  base::Result<Value> ReadColumn(unsigned short col, short type);
  template <class T, class Make>
  base::Result<Value> ReadFixed(unsigned short col, short ctype, Make make);
  base::Result<Value> ReadBinary(unsigned short col);
  base::Result<Value> ReadText(unsigned short col, bool decimal);
  // Reads a value of any length in pieces into out; false when it is NULL.
  template <class Out>
  base::Result<bool> ReadPieces(unsigned short col, short ctype, Out& out);

  void* dbc_ = nullptr;
  void* stmt_ = nullptr;
  std::vector<std::string> columns_;
  std::vector<short> types_;
  std::string initial_db_;
  bool connected_ = false;
  bool broken_ = false;
  bool cut_off_ = false;  // the server ended the connection while it opened
  bool unreachable_ = false;  // nothing answered at the address and port
  bool unanswered_ = false;  // the last diagnostics: lost, cancelled, timed out or empty
  bool session_changed_ = false;
  bool changing_ = false;  // the current statement may change what is stored
  bool resetting_ = false;  // the pool's reset is running
  std::chrono::seconds timeout_{0};  // the query time-out of the statement being run; 0: none
  std::shared_ptr<ChangeLog> changes_;
  std::shared_ptr<const Reach> reach_;  // of the current statement, when it may change what is stored
  // Transactions the connection's statements began and did not end, and
  // what the statements inside reached: the end of the transaction reaches
  // it again, as it is then that other sessions see it.
  int transactions_ = 0;
  Reach inside_ = Reach::None();
  StatementReach::Step step_ = StatementReach::Step::Change;  // of the statement Exec runs
  std::chrono::steady_clock::time_point created_;
};

}  // namespace tessaro::ormo::lake
