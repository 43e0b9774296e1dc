#pragma once
// The read-only views of the audit log under a folder: the usage summary,
// the table of changed servers, the statement dump and the line count.
// The commands run them on the working directory after their set-up.

#include <string>

#include "app/app.h"

namespace tessaro::app {

/// First and last change, distinct instances and changes, and the changes
/// per domain when there are two domains or more.
Status reportUsage(const std::string& dir);

/// One row per domain and instance: changes, first and last day, through
/// App::HandleTable.
Status reportServers(const App& a, const std::string& dir);

/// Every recorded statement after the start day (YYYY-MM-DD, midnight
/// UTC; empty for all) as "date | time zone | instance | statement".
Status dumpLogs(const std::string& dir, const std::string& start);

/// The number of audit lines; a failure is logged and counts 0.
Status countLogs(const std::string& dir);

/// Raises the log level to VERBOSE for --verbose, then DEBUG for --debug;
/// never lowers it.
void raiseLogLevel(const App& a);

}  // namespace tessaro::app
