/*
 * Shared catalog steps: reading a one-row query's error as an exists flag, counting a read's rows,
 * asking whether a database exists, and rewriting a permission query's select list in front of its
 * first " FROM ".
 */
#include "ormo/catalog.h"

#include "ormo/databases.h"
#include "ormo/lake/scan.h"

namespace tessaro::ormo::catalog {

base::Error Found(bool& exists, const base::Error& err, std::string_view label) {
  if (!err) {
    exists = true;
    return {};
  }
  // No row is not a failure: exists keeps the caller's value (false in GetOne and GetOnMaster).
  if (base::Is(err, lake::ErrNoRows)) return {};
  return base::Wrap(label, err);
}

base::Result<std::int64_t> Count(const Server& srv, std::string_view database, std::string_view query,
                                 const lake::Args& args) {
  auto pool = srv.ReadsOf(database);
  if (!pool) return base::Fail(base::Wrap("s.dbpool.opendb", pool.error()));
  auto rows = pool->Query(query, args);
  if (!rows) return base::Fail(base::Wrap("db.query", rows.error()));
  auto n = lake::CountRows(*rows);
  if (!n) return base::Fail(base::Wrap("rows.err", n.error()));
  return n;
}

base::Result<bool> DatabaseExists(const Server& srv, std::string_view database) {
  auto [db, err] = GetDatabase(srv, database);
  if (err) return base::Fail(base::Wrap("s.getdatabase", err));
  return db.Exists;
}

std::string GrantorsQuery(std::string_view by_name, std::string_view grantor) {
  // Only the select list is replaced: "SELECT a FROM t WHERE x" with grantor g gives "SELECT
  // DISTINCT g AS [grantor] FROM t WHERE x".
  return "SELECT DISTINCT " + std::string(grantor) + " AS [grantor]" + std::string(by_name.substr(by_name.find(" FROM ")));
}

std::string WithStateAndGrantor(std::string_view query, std::string_view state, std::string_view grantor) {
  std::size_t from = query.find(" FROM ");
  // "SELECT a FROM t" with state s and grantor g becomes "SELECT a, s, g AS [grantor] FROM t".
  return std::string(query.substr(0, from)) + ", " + std::string(state) + ", " + std::string(grantor) + " AS [grantor]" +
         std::string(query.substr(from));
}

std::vector<std::string> GrantorNames(std::vector<GrantorRow>& rows) {
  std::vector<std::string> out;
  // Each name is moved out, so the caller's rows are left with moved-from Grantor strings.
  for (auto& r : rows) out.push_back(std::move(r.Grantor));
  return out;
}

}  // namespace tessaro::ormo::catalog
