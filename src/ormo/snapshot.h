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
  const Row* row = nullptr;  // when Found; lives as long as table
  std::shared_ptr<const SnapshotTable<Row>> table;
};

/// The snapshots of one server handle, shared by its copies. Safe for use
/// by several threads.
///
/// A snapshot carries the handle's change count (lake::DBPool::Changes)
/// noted before its query ran. While the count is the same, no statement
/// that may change what the server stores ran meanwhile and the snapshot
/// answers. Once the count moved, the snapshot is stale: look-ups go to the
/// server by name again, and the catalog is read whole once more only after
/// enough of them (a few, and more for a larger catalog), so that apply,
/// where nearly every resource changes something, does not read a whole
/// catalog per resource.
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
  /// again. changes gives the handle's change count. Ask when the caller
  /// should ask the server by name, also when the catalog could not be read
  /// whole (the look-up by name then tells whether the server fails).
  template <class Row>
  SnapshotAnswer<Row> Find(std::string_view catalog, std::string_view database,
                                         const std::string& key, const std::function<std::uint64_t()>& changes,
                                         const Load<Row>& load, const KeyOf<Row>& key_of);

  /// Forgets every snapshot.
  void Clear();

 private:
  struct Entry {
    std::shared_ptr<const void> table;  // a SnapshotTable<Row>
    std::uint64_t changes = 0;          // the change count before it was read
    std::size_t rows = 0;
    std::size_t asked = 0;  // look-ups by name since it went stale
    bool failed = false;    // the catalog could not be read
  };
  // The entry's table when it still answers; null when the caller should
  // read the catalog (read is then true) or ask by name.
  std::shared_ptr<const void> current(const std::string& id, std::uint64_t changes, bool& read);
  void keep(const std::string& id, std::shared_ptr<const void> table, std::uint64_t changes, std::size_t rows);
  // Notes a catalog that could not be read: it counts as stale.
  void failed(const std::string& id, std::uint64_t changes);

  std::mutex mu_;
  std::map<std::string, Entry> entries_;
};

/// Whether a stale snapshot of rows rows is worth reading again after asked
/// look-ups by name: reading it costs about one request and its rows.
bool WorthReadingAgain(std::size_t rows, std::size_t asked);

template <class Row>
SnapshotAnswer<Row> Snapshots::Find(std::string_view catalog, std::string_view database,
                                                  const std::string& key,
                                                  const std::function<std::uint64_t()>& changes,
                                                  const Load<Row>& load, const KeyOf<Row>& key_of) {
  std::string id = std::string(catalog) + '\0' + std::string(database);
  std::uint64_t before = changes();
  bool read = false;
  auto table = std::static_pointer_cast<const SnapshotTable<Row>>(current(id, before, read));
  if (!table && read) {
    auto rows = load();
    if (!rows) {
      failed(id, before);
      return SnapshotAnswer<Row>{};
    }
    auto made = std::make_shared<SnapshotTable<Row>>();
    made->rows = std::move(*rows);
    for (std::size_t i = 0; i < made->rows.size(); ++i) made->index.Add(key_of(made->rows[i]), i);
    // The count noted before the read: a change that began or ended while
    // it ran moved the count past it, and the snapshot is stale at once.
    keep(id, made, before, made->rows.size());
    // The answer comes from it only if nothing changed while it was read.
    if (changes() == before) table = made;
  }
  SnapshotAnswer<Row> out;
  if (!table) return out;
  auto found = table->index.Find(key);
  out.hit = found.hit;
  if (found.hit == SnapshotIndex::Hit::Found) out.row = &table->rows[found.row];
  out.table = std::move(table);
  return out;
}

}  // namespace tessaro::ormo
