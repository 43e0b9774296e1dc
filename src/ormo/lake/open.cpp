/*
 * Turns a connection record into a pool: only the MSSQL driver is accepted, and the record's
 * connection string becomes the pool's URL.
 */
#include "ormo/lake/open.h"

#include "base/format.h"
#include "base/secret.h"

namespace tessaro::ormo::lake {

base::Result<std::shared_ptr<Pool>> Open(const conhelm::Connection& conn) {
  // An empty driver name counts as MSSQL, so a record without one passes the check below.
  std::string_view driver = conn.Driver.empty() ? conhelm::DriverMSSQL : std::string_view(conn.Driver);
  if (driver != conhelm::DriverMSSQL) return base::Fail(base::Errorf("sql: unknown driver %q", driver));
  std::string url = conn.String();  // holds the password
  base::WipeOnExit wipe(url);
  return Pool::New(url);
}

}  // namespace tessaro::ormo::lake
