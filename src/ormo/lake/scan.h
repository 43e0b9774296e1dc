#pragma once
// Mapping result rows onto records by column name, and the one-row and
// many-row queries built on it.
//
// A record names its columns in a member function:
//
//   struct Login {
//     int ID = 0;
//     std::string Name;
//     void Columns(lake::Fields& f) { f.Add("principal_id", ID); f.Add("name", Name); }
//   };
//
// A destination that is a single value (a number, a text, ...) takes the
// only column of the result.

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"
#include "base/format.h"
#include "ormo/lake/pool.h"
#include "ormo/lake/rows.h"
#include "ormo/lake/value.h"

namespace tessaro::ormo::lake {

/// How columns without a field are treated.
enum class Mapping {
  Strict,   // every column must have a field
  Lenient,  // columns without a field are skipped
};

/// How a NULL in a column is read.
enum class Null {
  NotSet,   // as "not set": an optional field is empty, another keeps its zero value
  Refused,  // a mapping error: the column must hold a value
};

/// The error of a one-row query that found no row; compare with base::Is.
extern const base::Error ErrNoRows;

/// The fields of one record by column name. Columns match names without
/// regard to ASCII case.
class Fields {
 public:
  /// A pointer to a field of one of the kinds a value maps onto.
  using Target = std::variant<std::string*, bool*, std::int8_t*, std::int16_t*, std::int32_t*, std::int64_t*,
                              std::uint8_t*, std::uint16_t*, std::uint32_t*, std::uint64_t*, double*, Bytes*, DateTime*,
                              Value*, std::optional<std::string>*, std::optional<bool>*, std::optional<std::int64_t>*,
                              std::optional<std::int32_t>*, std::optional<double>*, std::optional<DateTime>*>;

  /// The field of one column and how a NULL in it is read.
  struct Entry {
    std::string column;
    Target target;
    Null null = Null::NotSet;
  };

  /// Maps the column onto the field. The name is copied: it may be built
  /// at run time and go away before the row is read.
  template <class T>
    requires std::constructible_from<Target, T*>
  void Add(std::string_view column, T& field, Null null = Null::NotSet) {
    fields_.push_back({std::string(column), Target(&field), null});
  }

  /// The field of a column, or nullptr.
  const Entry* Find(std::string_view column) const;

 private:
  std::vector<Entry> fields_;
};

/// A record type that names its columns.
template <class T>
concept Record = requires(T& t, Fields& f) { t.Columns(f); };

/// A destination that takes a single column.
template <class T>
concept Single = std::constructible_from<Fields::Target, T*>;

/// Puts one value into a field: integers of every width (range-checked),
/// 0 and 1 into a truth value, decimals and GUIDs into text. A NULL is "not
/// set": an optional field is emptied, a Value holds it, any other field is
/// given its zero value (empty text, 0, false); with Null::Refused it is a
/// mapping error instead.
base::Error Assign(const Fields::Target& target, const Value& v, Null null = Null::NotSet);

/// Maps one row onto the fields.
base::Error MapRow(const std::vector<std::string>& columns, const std::vector<Value>& row, const Fields& fields,
                   Mapping mapping);

/// Maps one row onto a record or a single value.
template <class T>
  requires Record<T> || Single<T>
base::Error MapOnto(T& dest, const std::vector<std::string>& columns, const std::vector<Value>& row, Mapping mapping) {
  if constexpr (Record<T>) {
    Fields f;
    dest.Columns(f);
    return MapRow(columns, row, f, mapping);
  } else {
    if (columns.size() != 1) {
      return base::Errorf("a single value takes one column, the result has %d", columns.size());
    }
    return Assign(Fields::Target(&dest), row.at(0));
  }
}

/// Reads the first row of rows onto dest and closes them; ErrNoRows
/// (unwrapped) when there is none.
template <class T>
base::Error GetRow(Rows& rows, T& dest, Mapping mapping = Mapping::Strict) {
  if (!rows.Next()) {
    base::Error err = rows.Err();
    base::Error closed = rows.Close();
    if (err) return err;
    return closed ? closed : ErrNoRows;
  }
  base::Error err = MapOnto(dest, rows.Columns(), rows.Row(), mapping);
  base::Error closed = rows.Close();
  return err ? err : closed;
}

/// Appends every row of rows to dest and closes them; on an error dest holds
/// the rows read before it.
template <class T>
base::Error SelectRows(Rows& rows, std::vector<T>& dest, Mapping mapping = Mapping::Strict) {
  while (rows.Next()) {
    T item{};
    if (base::Error err = MapOnto(item, rows.Columns(), rows.Row(), mapping)) {
      rows.Close();
      return err;
    }
    dest.push_back(std::move(item));
  }
  base::Error err = rows.Err();
  base::Error closed = rows.Close();
  return err ? err : closed;
}

/// Reads rows to the end and closes them: how many there were.
inline base::Result<std::int64_t> CountRows(Rows& rows) {
  std::int64_t n = 0;
  while (rows.Next()) ++n;
  base::Error err = rows.Err();
  base::Error closed = rows.Close();
  if (err || closed) return base::Fail(err ? err : closed);
  return n;
}

/// A one-row query on the pool mapped onto dest.
template <class T>
base::Error Get(Pool& pool, T& dest, std::string_view query, const Args& args = {}, Mapping mapping = Mapping::Strict) {
  auto rows = pool.Query(query, args);
  if (!rows) return rows.error();
  return GetRow(*rows, dest, mapping);
}

/// A many-row query on the pool appended to dest.
template <class T>
base::Error Select(Pool& pool, std::vector<T>& dest, std::string_view query, const Args& args = {},
                   Mapping mapping = Mapping::Strict) {
  auto rows = pool.Query(query, args);
  if (!rows) return rows.error();
  return SelectRows(*rows, dest, mapping);
}

}  // namespace tessaro::ormo::lake
