#pragma once
// Running sqlcmd for the SQL script resources: the command built from the
// connection (the password travels in the child's environment, never on its
// command line), the line that is logged and recorded, and the run that
// copies the child's output to the program's own streams as it comes.

#include <map>
#include <string>
#include <string_view>

#include "base/error.h"
#include "conhelm/connection.h"
#include "platform/process.h"

namespace tessaro::vorn {

/// The environment variable sqlcmd reads the password of -U from.
inline constexpr std::string_view kSQLCmdPassword = "SQLCMDPASSWORD";

/// The server argument of sqlcmd built from the connection's parts: the
/// protocol prefix ("tcp:"), the computer, "\instance" and ",port", so that
/// db1:1433 becomes db1,1433 and tcp:db1\SQL2019,1433 stays as it is.
std::string SQLCmdServer(const conhelm::Connection& conn);

/// value in double quotes, escaped by the rules Windows programs split their
/// command line with: a double quote inside gets a backslash before it, and
/// backslashes before a double quote or before the closing quote are
/// doubled. Only the logged line uses it; the child gets each value as it is.
std::string QuoteArg(std::string_view value);

/// One run of sqlcmd: the command to start and the line that shows it.
struct SQLCmd {
  platform::Command command;  // the password, if any, only in its environment
  std::string line;           // what is logged and recorded; never the password
  SQLCmd() = default;
  SQLCmd(const SQLCmd&) = delete;
  SQLCmd& operator=(const SQLCmd&) = delete;
  SQLCmd(SQLCmd&&) = default;
  ~SQLCmd();
};

/// The arguments of a script run: -S, -i, -b, -X1, -d when database is not
/// empty, -v name=value for each variable in name order, then -U with the
/// password in the environment (SQL authentication) or -E. Fails with
/// "password is empty" for a user without a password.
base::Result<SQLCmd> BuildSQLCmd(std::string program, const conhelm::Connection& conn, const std::string& script,
                                 const std::string& database, const std::map<std::string, std::string>& variables);

/// A sink that writes every chunk to the file descriptor fd.
platform::Sink copyAndCapture(int fd);

/// Runs the command with its standard output copied to out_fd and its
/// standard error to err_fd. Fails wrapped "cmd.start" when it cannot start,
/// "cmd.wait" when it ends with a failure, and "failed to capture stdout or
/// stderr" when a copy could not be written (the child's streams are read
/// to their end all the same).
base::Error execSQLCmd(const platform::Command& command, int out_fd = 1, int err_fd = 2);

}  // namespace tessaro::vorn
