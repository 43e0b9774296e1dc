#include "vorn/run/statement_log.h"

#include "ormo/lake/odbc.h"

namespace tessaro::vorn {
namespace {

// One target is processed on one thread from start to end, handlers
// included, so the log belongs to the thread.
thread_local StatementLog* current = nullptr;

}  // namespace

StatementLogScope::StatementLogScope(StatementLog* log) : previous_(current) { current = log; }

StatementLogScope::~StatementLogScope() { current = previous_; }

StatementLog* CurrentStatementLog() { return current; }

base::Error EndedInFlight() { return base::WrapAs(ormo::lake::ErrOutcomeUnknown, base::New("interrupted")); }

}  // namespace tessaro::vorn
