/*
 * Reads a database's Query Store options and the size of its data files. GetQueryStore checks, in
 * order, the argument, the server's major version and whether the database exists, and only then
 * runs the options query in that database; an old server fails before the database is looked at.
 * QueryStore::Columns maps the option row, ReadOnlyReasonText turns its bit mask into words, and
 * GetDBSizeMB sums sys.master_files in pages.
 */
#include "ormo/querystore.h"

#include <utility>

#include "base/format.h"
#include "ormo/catalog.h"

namespace tessaro::ormo {

namespace {

// COALESCE gives a NULL actual_state_desc the desired one, and a NULL readonly_reason 0.
constexpr std::string_view kQueryStore =
    "SELECT desired_state, desired_state_desc, actual_state, COALESCE(actual_state_desc, desired_state_desc) AS "
    "actual_state_desc, COALESCE(readonly_reason, 0) AS readonly_reason, max_storage_size_mb "
    "FROM sys.database_query_store_options;";

// The reasons a store desired READ_WRITE is read-only, by their bits in
// readonly_reason.
constexpr std::pair<std::int64_t, std::string_view> kReadOnlyReasons[] = {
    {1, "the database is in single user mode"},
    {2, "the database is in emergency mode"},
    {4, "the database is a secondary replica"},
    {8, "the database is read-only"},
    {kQueryStoreFull, "it reached its MAX_STORAGE_SIZE_MB"},
    {131072, "its number of different statements reached the internal memory limit"},
    {262144, "its in-memory items waiting to be persisted reached the internal memory limit"},
    {524288, "the database reached its disk size limit"},
};

// Sizes are in 8 KB pages. A database without files of one kind sums to
// NULL, read as 0.
constexpr std::string_view kDBSize =
    "SELECT database_name = DB_NAME(database_id), "
    "log_size_mb = COALESCE(SUM(CASE WHEN type_desc = 'LOG' THEN CAST(size AS BIGINT) END), 0) * 8 / 1024, "
    "row_size_mb = COALESCE(SUM(CASE WHEN type_desc = 'ROWS' THEN CAST(size AS BIGINT) END), 0) * 8 / 1024 "
    "FROM sys.master_files WHERE database_id = DB_ID() GROUP BY database_id";

// The single row of kDBSize; GetDBSizeMB returns only RowSizeMB.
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
  f.Add("actual_state", ActualState);
  f.Add("actual_state_desc", ActualStateDesc);
  f.Add("readonly_reason", ReadOnlyReason);
  f.Add("max_storage_size_mb", MaxSizeMB);
}

// Each known bit is cleared from left as it is named, so only unknown bits remain. For example
// 65544 (8 + 65536) gives "the database is read-only; it reached its MAX_STORAGE_SIZE_MB" in table
// order, and 16 gives "readonly_reason 16".
std::string QueryStore::ReadOnlyReasonText() const {
  std::string out;
  std::int64_t left = ReadOnlyReason;
  for (const auto& [bit, text] : kReadOnlyReasons) {
    if ((left & bit) == 0) continue;
    left &= ~bit;
    if (!out.empty()) out += "; ";
    out += text;
  }
  // Unknown bits, or a reason of 0, add a numeric tail, so the text is never empty: 0 gives
  // "readonly_reason 0".
  if (left != 0 || ReadOnlyReason == 0) {
    if (!out.empty()) out += "; ";
    out += base::Sprintf("readonly_reason %d", left);
  }
  return out;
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
  // A missing database is not an error: the defaults come back with DatabaseExists false.
  if (!*exists) return r;
  r.DatabaseExists = true;
  QueryStore read;
  // No row keeps the default options; a failure keeps them too and sets err. The read record is
  // moved in only when a row came back.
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
  // Sizes are pages * 8 / 1024 in integer arithmetic: 1280 pages give 10 MB, 1000 pages give 7.
  if (base::Error err = srv.GetFromDB(database, rs, kDBSize)) return base::Fail(base::Wrap("s.getfromdb", err));
  return rs.RowSizeMB;
}

}  // namespace tessaro::ormo
