#pragma once
// The values of a result table: what a query's row set delivers (the
// query command converts the server's values), and what the commands that
// build tables themselves put in them.

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pkg/dates/date.h"
#include "pkg/dates/time.h"

namespace tessaro::result {

/// Binary data (varbinary, SIDs, hashes).
using Bytes = std::vector<std::uint8_t>;

/// One cell: NULL, an integer, a floating-point number, a truth value, a
/// text, bytes, a point in time seen in its zone, or a calendar date.
class Value {
 public:
  enum class Kind { Null, Int, Float, Bool, Text, Bytes, Time, Date };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  Value(T i) : v_(static_cast<std::int64_t>(i)) {}
  template <std::floating_point T>
  Value(T f) : v_(static_cast<double>(f)) {}
  Value(const char* s) : v_(std::string(s ? s : "")) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(Bytes b) : v_(std::move(b)) {}
  Value(dates::Time t) : v_(std::move(t)) {}
  Value(dates::Date d) : v_(d) {}
  // Copies and moves are compiled once, out of line: inlined into every
  // list of cells they make GCC see uninitialised members that are not.
  Value(const Value&);
  Value(Value&&) noexcept;
  Value& operator=(const Value&);
  Value& operator=(Value&&) noexcept;
  ~Value();

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_null() const { return kind() == Kind::Null; }

  /// The held value; each is valid only for its kind.
  std::int64_t AsInt() const { return std::get<std::int64_t>(v_); }
  double AsFloat() const { return std::get<double>(v_); }
  bool AsBool() const { return std::get<bool>(v_); }
  const std::string& AsText() const { return std::get<std::string>(v_); }
  const Bytes& AsBytes() const { return std::get<Bytes>(v_); }
  const dates::Time& AsTime() const { return std::get<dates::Time>(v_); }
  const dates::Date& AsDate() const { return std::get<dates::Date>(v_); }

  bool operator==(const Value&) const = default;

 private:
  std::variant<std::monostate, std::int64_t, double, bool, std::string, Bytes, dates::Time, dates::Date> v_;
};

/// A row of values; it may be shorter than the header.
using Row = std::vector<Value>;

/// A table of values: the column names and the rows.
struct Table {
  std::vector<std::string> Header;
  std::vector<Row> Rows;
};

}  // namespace tessaro::result
