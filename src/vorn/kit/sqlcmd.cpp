/*
 * Builds the sqlcmd command for one script run and runs it. SQLCmdServer shapes the -S value and
 * QuoteArg the logged form of each value. BuildSQLCmd pushes each argument to the child and its
 * quoted copy to the line together, and keeps the password only in the child's environment, which
 * the SQLCmd destructor wipes. execSQLCmd starts the command with two copyAndCapture sinks that
 * write the child's output to the given descriptors as it arrives.
 */
#include "vorn/kit/sqlcmd.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "base/format.h"
#include "base/secret.h"

namespace tessaro::vorn {

std::string SQLCmdServer(const conhelm::Connection& conn) {
  // An empty Protocol falls back to the protocol StripProtocol reports for the FQDN; when both are
  // empty no prefix and no colon are written.
  std::string protocol = conn.Protocol.empty() ? conhelm::StripProtocol(conn.FQDN).protocol : conn.Protocol;
  std::string out = protocol.empty() ? "" : protocol + ":";
  out += conn.Computer();
  if (std::string instance = conn.Instance(); !instance.empty()) out += "\\" + instance;
  if (int port = conn.Port(); port != 0) out += base::Sprintf(",%d", port);
  return out;
}

std::string QuoteArg(std::string_view value) {
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : value) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // A run of n backslashes before a quote becomes 2n+1, so a\"b is logged as a\\\"b; a run
    // before any other character is kept as it is.
    if (c == '"') out.append(2 * backslashes + 1, '\\');
    else out.append(backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, '\\');
  out += '"';
  return out;
}

SQLCmd::~SQLCmd() {
  // The password is held only in the environment entries, so wiping them here clears it from
  // memory; copying is deleted, so no copy outlives this.
  for (auto& [name, value] : command.env) base::Wipe(value);
}

base::Result<SQLCmd> BuildSQLCmd(std::string program, const conhelm::Connection& conn, const std::string& script,
                                 const std::string& database, const std::map<std::string, std::string>& variables) {
  // Refused before anything is built, so no SQLCmd holding an empty password is ever returned.
  if (!conn.User.empty() && conn.Password.empty()) return base::Fail(base::New("password is empty"));
  SQLCmd run;
  run.command.path = std::move(program);
  run.line = "sqlcmd";
  // flag and value keep command.args and line in step; value quotes v into the line before moving
  // it into args.
  auto flag = [&](std::string_view name) {
    run.command.args.emplace_back(name);
    run.line += " ";
    run.line += name;
  };
  auto value = [&](std::string_view name, std::string v) {
    flag(name);
    run.line += " " + QuoteArg(v);
    run.command.args.push_back(std::move(v));
  };
  value("-S", SQLCmdServer(conn));
  value("-i", script);
  flag("-b");
  flag("-X1");
  if (!database.empty()) value("-d", database);
  for (const auto& [name, v] : variables) value("-v", name + "=" + v);
  if (conn.User.empty()) {
    flag("-E");
  } else {
    value("-U", conn.User);
    // The user is on the command line and in the logged line; the password goes only into the
    // environment.
    run.command.env.emplace_back(kSQLCmdPassword, conn.Password);
  }
  return run;
}

platform::Sink copyAndCapture(int fd) {
  return [fd](std::string_view chunk) -> base::Error {
    while (!chunk.empty()) {
      ssize_t n = ::write(fd, chunk.data(), chunk.size());
      if (n < 0 && errno == EINTR) continue;
      // A write of zero bytes sets no errno, so it is reported as EIO; EINTR retries the same
      // chunk instead of failing.
      if (n <= 0) return base::Errorf("write: %s", std::strerror(n < 0 ? errno : EIO));
      chunk.remove_prefix(static_cast<size_t>(n));
    }
    return {};
  };
}

base::Error execSQLCmd(const platform::Command& command, int out_fd, int err_fd) {
  auto outcome = platform::RunCommand(command, copyAndCapture(out_fd), copyAndCapture(err_fd));
  // Checked in order: a start failure, then a failing exit, and only then a failed copy of the
  // output.
  if (!outcome) return base::Wrap("cmd.start", outcome.error());
  if (base::Error err = outcome->ExitError()) return base::Wrap("cmd.wait", err);
  if (outcome->CaptureFailed()) return base::New("failed to capture stdout or stderr");
  return {};
}

}  // namespace tessaro::vorn
