#pragma once
// The command line: one call on the run record per invocation.

#include <iosfwd>
#include <string>
#include <vector>

#include "app/app.h"

namespace tessaro::cmd {

/// The run record the flags write into and the actions run on; emptied at
/// the start of every Execute.
extern app::App appConfig;

/// The --start text of the logs command.
extern std::string start;

/// Runs the command tree on args (without the program name). Help and
/// usage texts, the version line and tables go to out; the parser's
/// "Error: " lines and usage, and the line of an unreadable settings file,
/// to err. Gives the exit status: 0 for success, help and a test finding
/// differences; 1 for a command line that does not parse, an unreadable
/// settings file and a command that failed.
int Execute(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

/// Execute on the process's arguments, standard output and standard error.
int Execute(int argc, char** argv);

}  // namespace tessaro::cmd
