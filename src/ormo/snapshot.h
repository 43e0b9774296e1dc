#pragma once
// Catalogs read whole: a reader that would otherwise ask the server for one
// object by name reads every row of its catalog once, and answers later
// look-ups from memory until a statement that may change what the server
// stores runs on the handle.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/error.h"
#include "ormo/lake/changes.h"

namespace tessaro::ormo {

/// The key of a catalog row: its name, or its names in order for a row
/// named by several (a permission by permission and user). Parts hold no
/// NUL (a name with one cannot be quoted), so NUL separates them.
std::string SnapshotKey(std::initializer_list<std::string_view> parts);

/// Rows by key. A look-up finds a row whose key is the same text. When none
/// is, it cannot tell for sure that the server would not match one: the
/// server compares names by its collation, which always ignores trailing
/// spaces and may ignore case, accents, width and kana type. So a key that
/// matches a row as the most permissive collation compares them
/// (base::LooseFold of each part) comes back Ask (the caller asks the
/// server by name), and only a key that no collation could match to a row
/// is Missing.
class SnapshotIndex {
 public:
  enum class Hit { Found, Missing, Ask };
  struct Answer {
    Hit hit = Hit::Missing;
    std::size_t row = 0;  // when Found
  };

  void Add(const std::string& key, std::size_t row);
  Answer Find(const std::string& key) const;

 private:
  std::unordered_map<std::string, std::size_t> exact_;
  std::unordered_set<std::string> loose_;  // keys with each part loosely folded
};

/// One catalog's rows as read, with their index.
template <class Row>
struct SnapshotTable {
  std::vector<Row> rows;
  SnapshotIndex index;
};

/// The answer of a look-up in a catalog's snapshot.
template <class Row>
struct SnapshotAnswer {
  SnapshotIndex::Hit hit = SnapshotIndex::Hit::Ask;
  const Row* row = nullptr;  // when Found; lives as long as table and kept
  std::shared_ptr<const SnapshotTable<Row>> table;
  std::shared_ptr<const void> kept;  // the row a look-up by name found, when it answers
};

/// The snapshots of one server handle, shared by its copies. Safe for use
/// by several threads.
///
/// A snapshot carries the handle's change count (lake::ChangeLog) noted
/// before its query ran, and answers for a key while no change since then
/// reached the key's row (lake::Reach: the row itself, rows by one of the
/// key's parts, the whole catalog, or everything). A key a change reached
/// is asked of the server by name, and what that read finds (Keep) answers
/// for the key from then on, until a later change reaches it again. Once a
/// change reached the whole catalog, the catalog is read whole once more
/// only after enough look-ups by name (a few, and more for a larger
/// catalog), so that apply does not read a whole catalog per resource.
class Snapshots {
 public:
  /// The rows of a catalog, keyed as SnapshotKey makes them.
  template <class Row>
  using Load = std::function<base::Result<std::vector<Row>>()>;
  template <class Row>
  using KeyOf = std::function<std::string(const Row&)>;

  /// Looks key up in the snapshot of catalog (per database for a
  /// database's catalog; empty for the instance's), reading it with load
  /// first when there is none yet or when a stale one is worth reading
  /// again. changes are the handle's. Ask when the caller should ask the
  /// server by name, also when the catalog could not be read whole (the
  /// look-up by name then tells whether the server fails). An empty key
  /// asks for the whole catalog: the snapshot answers it only while no
  /// change reached any of its rows, and is read again otherwise.
  template <class Row>
  SnapshotAnswer<Row> Find(std::string_view catalog, std::string_view database, const std::string& key,
                           const lake::ChangeLog& changes, const Load<Row>& load, const KeyOf<Row>& key_of);

  /// What a look-up of key by name found (row, or none when null), the
  /// handle's change count noted before it was sent: it answers for key
  /// until a later change reaches the key.
  template <class Row>
  void Keep(std::string_view catalog, std::string_view database, const std::string& key, const Row* row,
            std::uint64_t noted) {
    keepRow(id(catalog, database), key, row ? std::make_shared<const Row>(*row) : nullptr, row != nullptr, noted);
  }

  /// Forgets every snapshot.
  void Clear();

 private:
  struct Kept {
    std::shared_ptr<const void> row;  // a Row, when found
    bool found = false;
    std::uint64_t noted = 0;
  };
  struct Entry {
    std::string catalog;
    std::string database;               // loosely folded
    std::shared_ptr<const void> table;  // a SnapshotTable<Row>
    std::uint64_t changes = 0;          // the change count before it was read
    std::size_t rows = 0;
    std::size_t asked = 0;  // look-ups by name since the whole catalog went stale
    bool failed = false;    // the catalog could not be read
    // The changes since it was read, up to folded: the last that reached
    // the whole catalog, a row by its (loose) key, rows by a part.
    std::uint64_t folded = 0;
    std::uint64_t whole = 0;
    std::unordered_map<std::string, std::uint64_t> keys;
    std::map<std::pair<int, std::string>, std::uint64_t> parts;
    std::unordered_map<std::string, Kept> kept;  // by key as looked up
  };
  // What a look-up finds in an entry.
  struct Lookup {
    enum class Kind { Table, Kept, Read, Ask } kind = Kind::Read;
    std::shared_ptr<const void> table;
    Kept kept;
  };
  static std::string id(std::string_view catalog, std::string_view database);
  // The last change folded into the entry that reached the key's row.
  static std::uint64_t lastChange(const Entry& e, const std::string& key);
  // The last change folded into the entry that reached any of its rows.
  static std::uint64_t lastOfAny(const Entry& e);
  Lookup lookup(std::string_view catalog, std::string_view database, const std::string& key,
                const lake::ChangeLog& changes, std::uint64_t count);
  void keep(std::string_view catalog, std::string_view database, std::shared_ptr<const void> table,
            std::uint64_t changes, std::size_t rows);
  // Notes a catalog that could not be read: it counts as stale.
  void failed(std::string_view catalog, std::string_view database, std::uint64_t changes);
  void keepRow(const std::string& id, const std::string& key, std::shared_ptr<const void> row, bool found,
               std::uint64_t noted);

  std::mutex mu_;
  std::map<std::string, Entry> entries_;
};

/// Whether a stale snapshot of rows rows is worth reading again after asked
/// look-ups by name: reading it costs about one request and its rows.
bool WorthReadingAgain(std::size_t rows, std::size_t asked);

template <class Row>
SnapshotAnswer<Row> Snapshots::Find(std::string_view catalog, std::string_view database, const std::string& key,
                                    const lake::ChangeLog& changes, const Load<Row>& load, const KeyOf<Row>& key_of) {
  std::uint64_t before = changes.Count();
  Lookup found = lookup(catalog, database, key, changes, before);
  SnapshotAnswer<Row> out;
  auto table = std::static_pointer_cast<const SnapshotTable<Row>>(found.table);
  if (found.kind == Lookup::Kind::Kept) {
    out.hit = found.kept.found ? SnapshotIndex::Hit::Found : SnapshotIndex::Hit::Missing;
    out.row = static_cast<const Row*>(found.kept.row.get());
    out.kept = found.kept.row;
    out.table = std::move(table);
    return out;
  }
  if (found.kind == Lookup::Kind::Ask) return out;
  if (found.kind == Lookup::Kind::Read) {
    table = nullptr;
    auto rows = load();
    if (!rows) {
      failed(catalog, database, before);
      return out;
    }
    auto made = std::make_shared<SnapshotTable<Row>>();
    made->rows = std::move(*rows);
    for (std::size_t i = 0; i < made->rows.size(); ++i) made->index.Add(key_of(made->rows[i]), i);
    // The count noted before the read: a change that began or ended while
    // it ran moved the count past it, and reached what it reached at once.
    keep(catalog, database, made, before, made->rows.size());
    // The answer comes from it only if nothing changed while it was read.
    if (changes.Count() == before) table = made;
  }
  if (!table) return out;
  auto hit = table->index.Find(key);
  out.hit = hit.hit;
  if (hit.hit == SnapshotIndex::Hit::Found) out.row = &table->rows[hit.row];
  out.table = std::move(table);
  return out;
}

}  // namespace tessaro::ormo
