#pragma once
// Reading the Query Store options and the data size of one database.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "ormo/lake/scan.h"
#include "ormo/server.h"

namespace tessaro::ormo {

/// The readonly_reason bit of a store that reached its MAX_STORAGE_SIZE_MB.
inline constexpr std::int64_t kQueryStoreFull = 65536;

/// The Query Store options of a database; a new record holds those of a
/// database whose Query Store was never configured. The actual state is
/// the one the store is in, which differs from the desired one when the
/// server made it read-only (ReadOnlyReason says why).
struct QueryStore {
  std::int16_t DesiredState = 0;
  std::string DesiredStateDesc = "OFF";
  std::int16_t ActualState = 0;
  std::string ActualStateDesc = "OFF";
  std::int64_t ReadOnlyReason = 0;
  std::int64_t MaxSizeMB = 100;

  void Columns(lake::Fields& f);
  /// The reasons of ReadOnlyReason in words, "; " between them.
  std::string ReadOnlyReasonText() const;
};

/// What GetQueryStore read: the options, whether the database exists, and
/// the failure.
struct QueryStoreRead {
  QueryStore Options;
  bool DatabaseExists = false;
  base::Error err;
};

/// Reads the Query Store options of the database. Servers before version 13
/// have none ("query store unsupported: %s" with the product version,
/// before the database is looked at). A database that does not exist gives
/// the defaults and false; one whose options give no row gives the
/// defaults and true. Failures are wrapped "s.majorversion",
/// "s.getdatabase", "opendb.database" or "db.get".
QueryStoreRead GetQueryStore(const Server& srv, std::string_view database);

/// The size in megabytes of the data files of the database (0 when it has
/// none). Any failure, no row included, is wrapped "s.getfromdb".
base::Result<std::int64_t> GetDBSizeMB(const Server& srv, std::string_view database);

}  // namespace tessaro::ormo
