#include "ormo/querystore.h"

#include "base/format.h"
#include "ormo/catalog.h"

namespace tessaro::ormo {

namespace {

constexpr std::string_view kQueryStore =
    "SELECT desired_state, desired_state_desc, max_storage_size_mb FROM sys.database_query_store_options;";

// Sizes are in 8 KB pages. A database without files of one kind sums to
// NULL, read as 0.
constexpr std::string_view kDBSize =
    "SELECT database_name = DB_NAME(database_id), "
    "log_size_mb = COALESCE(SUM(CASE WHEN type_desc = 'LOG' THEN CAST(size AS BIGINT) END), 0) * 8 / 1024, "
    "row_size_mb = COALESCE(SUM(CASE WHEN type_desc = 'ROWS' THEN CAST(size AS BIGINT) END), 0) * 8 / 1024 "
    "FROM sys.master_files WHERE database_id = DB_ID() GROUP BY database_id";

struct resultSet {
  std::string Database;
  std::int64_t LogSizeMB = 0;
  std::int64_t RowSizeMB = 0;
  void Columns(lake::Fields& f) {
    f.Add("database_name", Database);
    f.Add("log_size_mb", LogSizeMB);
    f.Add("row_size_mb", RowSizeMB);
  }
};

}  // namespace

void QueryStore::Columns(lake::Fields& f) {
  f.Add("desired_state", DesiredState);
  f.Add("desired_state_desc", DesiredStateDesc);
  f.Add("max_storage_size_mb", MaxSizeMB);
}

QueryStoreRead GetQueryStore(const Server& srv, std::string_view database) {
  QueryStoreRead r;
  if (database.empty()) {
    r.err = base::New("database is required");
    return r;
  }
  auto major = srv.MajorVersion();
  if (!major) {
    r.err = base::Wrap("s.majorversion", major.error());
    return r;
  }
  if (*major < 13) {
    r.err = base::Errorf("query store unsupported: %s", srv.ProductVersion);
    return r;
  }
  auto exists = catalog::DatabaseExists(srv, database);
  if (!exists) {
    r.err = exists.error();
    return r;
  }
  if (!*exists) return r;
  r.DatabaseExists = true;
  QueryStore read;
  auto found = catalog::GetOne(srv, database, "opendb.database", "db.get", read, kQueryStore);
  if (!found) {
    r.err = found.error();
  } else if (*found) {
    r.Options = std::move(read);
  }
  return r;
}

base::Result<std::int64_t> GetDBSizeMB(const Server& srv, std::string_view database) {
  resultSet rs;
  if (base::Error err = srv.GetFromDB(database, rs, kDBSize)) return base::Fail(base::Wrap("s.getfromdb", err));
  return rs.RowSizeMB;
}

}  // namespace tessaro::ormo
