#pragma once
// Opening the database access layer straight from a connection record.

#include <memory>

#include "base/error.h"
#include "conhelm/connection.h"
#include "ormo/lake/pool.h"

namespace tessaro::ormo::lake {

/// Opens a pool for the connection record, as the record's own Open would:
/// the driver name after defaults picks the form of the connection string.
/// This layer speaks the TDS URL form only; another driver name gives the
/// error "sql: unknown driver \"NAME\"". The pool's own error is returned unchanged.
base::Result<std::shared_ptr<Pool>> Open(const conhelm::Connection& conn);

}  // namespace tessaro::ormo::lake
