#pragma once
// What processing one resource hands back to the target driver, and the log
// lines through which every handler reports what it finds and runs.

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "ormo/tsql/script.h"

namespace tessaro::vorn {

/// The outcome of processing one resource.
struct ProcessResult {
  base::Error Error;                  // the failure that ended the processing
  std::vector<std::string> Messages;  // printed by the driver after the resource
  ormo::tsql::ScriptArray Scripts;    // the statements run, in order
  std::string LogMessage;             // when set and applying, an audit event of its own
  bool Dirty = false;                 // the resource differed from its desired state
  bool Pushed = false;                // the resource is the script the run pushes (--push)

  void AddScript(ormo::tsql::Script script);
  /// Appends a script of that database and statement, not executed.
  void AddStatement(std::string database, std::string statement);
  void AddMessage(std::string text);
};

/// A result with every field empty.
ProcessResult NewProcessResult();

/// "[server] message" at INFO: differences found and objects created.
void logMessage(std::string_view server, std::string_view message);
/// "[server] message" in the removal colour: objects dropped or recreated.
void logRemoveMessage(std::string_view server, std::string_view message);
/// "[server] SQL: statement" at VERBOSE, the statement on its own lines,
/// each continuation line marked (log::SQLStatement). Pass passwords
/// masked only.
void logSQL(std::string_view server, std::string_view statement);
/// As logSQL when database is empty or exactly "master", else
/// "[server] [database] SQL: statement".
void logSQLDB(std::string_view server, std::string_view database, std::string_view statement);

}  // namespace tessaro::vorn
