#pragma once
// The query command's steps: finding the query file, running it on every
// target on a pool of workers, and collecting one table of all rows.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "base/error.h"
#include "base/fs.h"
#include "conhelm/connection.h"
#include "ormo/server.h"
#include "pkg/result/value.h"

namespace tessaro::app {

/// One target to query: its FQDN and its connection record.
struct QueryTarget {
  std::string FQDN;
  conhelm::Connection Connection;
};

/// The outcome for one target.
struct queryResult {
  std::string fqdn;
  bool skipped = false;  // not sysadmin, and also set with an error
  std::string server;    // the instance name read at connection
  std::vector<std::string> headers;
  std::vector<result::Row> rows;
  base::Error err;
};

/// The path in fs of the query file name under queries, queries-local or
/// queries-shared, the first that holds it; "not found: %s" when none does.
base::Result<std::string> searchQueryFile(base::FS& fs, const std::string& name);

/// Runs text in database and reads its first result set: the header
/// ("FQDN", "Database" with --eachdb, the columns) and the rows, each
/// prefixed with the handle's FQDN (and the database).
base::WithError<result::Table> queryDB(const App& a, const ormo::Server& srv, const std::string& database,
                                       const std::string& text);

/// Runs text on one target: in master, or in every user database with
/// --eachdb.
queryResult queryServer(const App& a, const std::string& text, const QueryTarget& target);

/// Selects the targets once the query file was read.
using TargetSelector = std::function<base::Result<std::vector<QueryTarget>>()>;

/// Everything of the query command after set-up: the file, the targets
/// from select, the workers, the table and the summary.
Status runQuery(const App& a, const std::string& file, const TargetSelector& select);

}  // namespace tessaro::app
