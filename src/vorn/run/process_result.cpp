#include "vorn/run/process_result.h"

#include "base/format.h"
#include "log/log.h"

namespace tessaro::vorn {

void ProcessResult::AddScript(ormo::tsql::Script script) { Scripts.Scripts.push_back(std::move(script)); }

void ProcessResult::AddStatement(std::string database, std::string statement) {
  ormo::tsql::Script s;
  s.Database = std::move(database);
  s.Statement = std::move(statement);
  AddScript(std::move(s));
}

void ProcessResult::AddMessage(std::string text) { Messages.push_back(std::move(text)); }

ProcessResult NewProcessResult() { return ProcessResult{}; }

// Server and database names, and the messages that hold names, come from
// the server: the logger shows them escaped, each message on one line.

void logMessage(std::string_view server, std::string_view message) {
  log::Info(base::Sprintf("[%s] %s", server, message));
}

void logRemoveMessage(std::string_view server, std::string_view message) {
  log::Remove(base::Sprintf("[%s] %s", server, message));
}

void logSQL(std::string_view server, std::string_view statement) {
  log::SQLStatement(base::Sprintf("[%s] SQL: ", server), statement);
}

void logSQLDB(std::string_view server, std::string_view database, std::string_view statement) {
  if (database.empty() || database == "master") return logSQL(server, statement);
  log::SQLStatement(base::Sprintf("[%s] [%s] SQL: ", server, database), statement);
}

}  // namespace tessaro::vorn
