#pragma once
// Child processes started from an argument vector, never through a shell:
// standard input from /dev/null, standard output and standard error on two
// pipes copied to caller-given sinks as the child writes them, and the
// exit status. Finding a program on PATH without the current folder.

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace tessaro::platform {

/// Receives one chunk of a child's output as soon as it was read. An error
/// says the chunk could not be written; the copy then goes on reading (so
/// the child never blocks on a full pipe) but hands nothing more over.
using Sink = std::function<base::Error(std::string_view chunk)>;

/// What to start.
struct Command {
  std::string path;                                         // the program; argv[0] too
  std::vector<std::string> args;                            // argv[1...], each passed exactly as it is
  std::vector<std::pair<std::string, std::string>> env;     // set over the program's environment
};

/// How a child ended.
struct Outcome {
  int exit_status = -1;     // the exit status; -1 when a signal ended it
  int signal = 0;           // the signal that ended it, else 0
  base::Error stdout_error;  // the first failure of the standard-output sink
  base::Error stderr_error;  // the first failure of the standard-error sink

  /// None for exit status 0; else "exit status N" or "signal: SIGTERM".
  base::Error ExitError() const;
  /// True when either sink failed.
  bool CaptureFailed() const { return stdout_error || stderr_error; }
};

/// The chunk size of the copies.
inline constexpr size_t kCopyChunk = 1024;

/// Starts cmd and waits for it: a copier thread for each output stream
/// reads kCopyChunk bytes at a time into out and err until the stream ends.
/// Fails only when the child cannot be started ("start PATH: reason").
/// A SIGPIPE raised by a sink's write never ends the program. Values of
/// cmd.env are cleared from this process's copies once the child runs.
base::Result<Outcome> RunCommand(const Command& cmd, const Sink& out, const Sink& err);

/// The error for a program that is not on PATH: "executable file not found
/// in $PATH".
extern const base::Error ErrNotFoundInPath;

/// The first regular file called name that this user may execute, in the
/// folders of PATH in order. Empty and relative entries of PATH are
/// skipped, so the current folder never counts. name must be a bare file
/// name; anything else, or nothing found, fails with ErrNotFoundInPath.
base::Result<std::string> LookPath(std::string_view name);

}  // namespace tessaro::platform
