#pragma once
// Steps every catalog reader shares: reading the outcome of a one-row
// query into a record's Exists, and asking whether a database exists
// before its catalog is read.

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "ormo/lake/scan.h"
#include "ormo/server.h"

namespace tessaro::ormo::catalog {

/// The outcome of a one-row query for a record: a row sets exists and
/// gives no error, no row leaves exists false and gives no error, any
/// other failure is wrapped label.
base::Error Found(bool& exists, const base::Error& err, std::string_view label);

/// A one-row read of database (Server::ReadsOf) mapped onto dest: true
/// when a row was found, false when there was none (dest is then
/// untouched). A pool that cannot be had is wrapped pool_label, a failed
/// query query_label; dest may then hold part of the row.
template <class T>
base::Result<bool> GetOne(const Server& srv, std::string_view database, std::string_view pool_label,
                          std::string_view query_label, T& dest, std::string_view query, const lake::Args& args = {},
                          lake::Mapping mapping = lake::Mapping::Strict) {
  auto pool = srv.ReadsOf(database);
  if (!pool) return base::Fail(base::Wrap(pool_label, pool.error()));
  auto rows = pool->Query(query, args);
  bool found = false;
  if (base::Error err = Found(found, rows ? lake::GetRow(*rows, dest, mapping) : rows.error(), query_label)) {
    return base::Fail(err);
  }
  return found;
}

/// The number of rows a read of database (Server::ReadsOf) returns.
base::Result<std::int64_t> Count(const Server& srv, std::string_view database, std::string_view query,
                                 const lake::Args& args = {});

/// A one-row query on the master pool (Server::Get) mapped onto dest: true
/// when a row was found, false when there was none. Any failure, the pool's
/// included, is wrapped label.
template <class T>
base::Result<bool> GetOnMaster(const Server& srv, std::string_view label, T& dest, std::string_view query,
                               const lake::Args& args = {}) {
  bool found = false;
  if (base::Error err = Found(found, srv.Get(dest, query, args), label)) return base::Fail(err);
  return found;
}

/// One object of a catalog by its key (SnapshotKey): from the handle's
/// snapshot of the catalog when it answers (see Snapshots), read with all;
/// else by_name, the reader's own query for that one object. With exact,
/// by_name reads exactly the key's row (no more, no less, and all of it),
/// and the snapshot keeps what it finds for the key (Snapshots::Keep). True when a
/// row was found and copied into dest, false when there is none.
template <class Row>
base::Result<bool> GetByKey(const Server& srv, std::string_view catalog, std::string_view database,
                            const std::string& key, Row& dest, const Snapshots::Load<Row>& all,
                            const Snapshots::KeyOf<Row>& key_of, const std::function<base::Result<bool>(Row&)>& by_name,
                            bool exact = false) {
  auto answer = srv.FindInSnapshot<Row>(catalog, database, key, all, key_of);
  switch (answer.hit) {
    case SnapshotIndex::Hit::Found:
      dest = *answer.row;
      return true;
    case SnapshotIndex::Hit::Missing:
      return false;
    case SnapshotIndex::Hit::Ask:
      break;
  }
  if (!exact) return by_name(dest);
  // What the server says now answers for the key until a change reaches it.
  std::uint64_t noted = srv.Changes();
  auto found = by_name(dest);
  if (!found || !*found) {
    if (found) srv.KeepInSnapshot<Row>(catalog, database, key, nullptr, noted);
    return found;
  }
  // A record keeps no handle in the handle's own snapshots: the handle
  // would then hold itself.
  Row kept = dest;
  if constexpr (std::is_base_of_v<Common, Row>) kept.set_server(Server());
  srv.KeepInSnapshot<Row>(catalog, database, key, &kept, noted);
  return found;
}

/// Every row of a catalog as one set, from the handle's snapshot of it
/// (read with all, keyed with key_of as its reader keys it, so that the
/// reader's look-ups and this share one read): for the rules that ask what
/// a whole catalog holds (the objects of a schema, the owners of
/// databases). Fails when the snapshot does not answer (the catalog could
/// not be read whole): the caller then knows nothing. A catalog a change
/// reached since it was read is read again.
template <class Row>
base::Result<std::shared_ptr<const SnapshotTable<Row>>> WholeCatalog(const Server& srv, std::string_view catalog,
                                                                     std::string_view database,
                                                                     const Snapshots::Load<Row>& all,
                                                                     const Snapshots::KeyOf<Row>& key_of) {
  auto answer = srv.FindInSnapshot<Row>(catalog, database, std::string(), all, key_of);
  if (!answer.table) return base::Fail(base::Errorf("the catalog %s is not read whole", catalog));
  return answer.table;
}

/// The rows of a catalog that share one key (the steps of one job), in the
/// order read.
template <class Row>
struct Group {
  std::string Key;
  std::vector<Row> Rows;
};

/// The rows all reads, grouped by key_of in the order each key is first
/// read.
template <class Row>
base::Result<std::vector<Group<Row>>> Grouped(const std::function<base::Result<std::vector<Row>>()>& all,
                                              const std::function<std::string(const Row&)>& key_of) {
  auto rows = all();
  if (!rows) return base::Fail(rows.error());
  std::vector<Group<Row>> groups;
  std::unordered_map<std::string, std::size_t> at;
  for (Row& r : *rows) {
    auto [it, added] = at.emplace(key_of(r), groups.size());
    if (added) groups.push_back(Group<Row>{it->first, {}});
    groups[it->second].Rows.push_back(std::move(r));
  }
  return groups;
}

/// The rows of key (SnapshotKey) into dest: from the handle's snapshot of
/// the catalog, whose rows all reads and key_of groups, when it answers;
/// else by_name, the reader's own query for that key's rows. True when the
/// key has rows, false when it has none.
template <class Row>
base::Result<bool> GetGroupByKey(const Server& srv, std::string_view catalog, std::string_view database,
                                 const std::string& key, Group<Row>& dest,
                                 const std::function<base::Result<std::vector<Row>>()>& all,
                                 const std::function<std::string(const Row&)>& key_of,
                                 const std::function<base::Result<bool>(Group<Row>&)>& by_name) {
  return GetByKey<Group<Row>>(
      srv, catalog, database, key, dest, [&] { return Grouped<Row>(all, key_of); },
      [](const Group<Row>& g) { return g.Key; }, by_name);
}

/// A many-row read of database (Server::ReadsOf), for a catalog read
/// whole.
template <class Row>
base::Result<std::vector<Row>> SelectAll(const Server& srv, std::string_view database, std::string_view query,
                                         lake::Mapping mapping = lake::Mapping::Strict) {
  auto pool = srv.ReadsOf(database);
  if (!pool) return base::Fail(pool.error());
  auto read = pool->Query(query);
  if (!read) return base::Fail(read.error());
  std::vector<Row> rows;
  if (base::Error err = lake::SelectRows(*read, rows, mapping)) return base::Fail(err);
  return rows;
}

/// A permissions catalog read with each row's state (G or W) and grantor,
/// folded into one row per key, in the order first read: several grantors'
/// rows of one permission are one, held with grant option when any of them
/// is, and keep each grantor once in Grantors, in the order read.
template <class Row>
std::vector<Row> FoldGrantable(std::vector<Row> rows, const std::function<std::string(const Row&)>& key_of) {
  std::vector<Row> out;
  std::unordered_map<std::string, std::size_t> at;
  for (Row& r : rows) {
    bool with_option = r.State == "W";
    std::string grantor = std::move(r.Grantor);
    auto [it, added] = at.emplace(key_of(r), out.size());
    if (added) out.push_back(std::move(r));
    Row& kept = out[it->second];
    kept.Grantable = kept.Grantable || with_option;
    if (std::find(kept.Grantors.begin(), kept.Grantors.end(), grantor) == kept.Grantors.end())
      kept.Grantors.push_back(std::move(grantor));
  }
  return out;
}

/// A permissions catalog read whole (SelectAll) with each row's state and
/// grantor, folded by FoldGrantable on the row's own Key.
template <class Row>
base::Result<std::vector<Row>> SelectAllGrantable(const Server& srv, std::string_view database, std::string_view query,
                                                  lake::Mapping mapping = lake::Mapping::Strict) {
  auto rows = SelectAll<Row>(srv, database, query, mapping);
  if (!rows) return base::Fail(rows.error());
  return FoldGrantable<Row>(std::move(*rows), Row::Key);
}

/// Whether the database exists, by Server GetDatabase; its failure is
/// wrapped "s.getdatabase".
base::Result<bool> DatabaseExists(const Server& srv, std::string_view database);

/// The names (name_of) of the rows that keep picks in a database's catalog
/// read whole (WholeCatalog, with all and key_of), in the order read: none
/// when the database does not exist.
template <class Row>
base::Result<std::vector<std::string>> NamesWhere(const Server& srv, std::string_view catalog,
                                                  std::string_view database, const Snapshots::Load<Row>& all,
                                                  const Snapshots::KeyOf<Row>& key_of,
                                                  const std::function<bool(const Row&)>& keep,
                                                  const std::function<std::string(const Row&)>& name_of) {
  auto exists = DatabaseExists(srv, database);
  if (!exists) return base::Fail(exists.error());
  if (!*exists) return std::vector<std::string>{};
  auto table = WholeCatalog<Row>(srv, catalog, database, all, key_of);
  if (!table) return base::Fail(table.error());
  std::vector<std::string> out;
  for (const Row& r : (*table)->rows)
    if (keep(r)) out.push_back(name_of(r));
  return out;
}

/// One grantor of a permission, as a grantors' query gives it.
struct GrantorRow {
  std::string Grantor;
  void Columns(lake::Fields& f) { f.Add("grantor", Grantor); }
};

/// A permission reader's query by name with the grantor of each row in
/// place of its columns, each grantor once: grantor is the expression
/// that names it (USER_NAME or SUSER_NAME of the grantor's principal id).
std::string GrantorsQuery(std::string_view by_name, std::string_view grantor);

/// A permission reader's query with each row's state and grantor added to
/// its columns (state names the state column, grantor as GrantorsQuery
/// takes it): the catalog read whole, one row per state and grantor, for
/// FoldGrantable.
std::string WithStateAndGrantor(std::string_view query, std::string_view state, std::string_view grantor);

/// The names the grantors' query gives.
std::vector<std::string> GrantorNames(std::vector<GrantorRow>& rows);

}  // namespace tessaro::ormo::catalog
