#pragma once
// Values of the database access layer: what a column of a result holds and
// what a statement takes as a parameter.

#include <chrono>
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace tessaro::ormo::lake {

/// Binary data (varbinary, SIDs, hashes).
using Bytes = std::vector<std::uint8_t>;

/// A point in time read from a date, datetime or datetime2 column, as the
/// server wrote it. A time of day comes as text.
using DateTime = std::chrono::sys_time<std::chrono::microseconds>;

/// A point in time read from a datetimeoffset column: the instant, and the
/// offset from UTC it was written with.
struct DateTimeOffset {
  DateTime utc;         // the instant
  int offset_minutes;   // minutes east of UTC (-840 to 840)
  bool operator==(const DateTimeOffset&) const = default;
};

/// A decimal, numeric or money value, kept as the server's text so that no
/// digit is lost.
struct Decimal {
  std::string text;
  bool operator==(const Decimal&) const = default;
};

/// One typed value: NULL, an integer of any width, a bit, a floating-point
/// number, a decimal as text, a text (GUIDs included), bytes, a date-time or
/// a date-time with its offset.
class Value {
 public:
  enum class Kind { Null, Int, Bool, Float, Decimal, Text, Bytes, DateTime, DateTimeOffset };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(std::nullopt_t) {}
  Value(bool b) : v_(b) {}
  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  Value(T i) : v_(static_cast<std::int64_t>(i)) {}
  template <std::floating_point T>
  Value(T f) : v_(static_cast<double>(f)) {}
  Value(Decimal d) : v_(std::move(d)) {}
  Value(const char* s) : v_(std::string(s ? s : "")) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(Bytes b) : v_(std::move(b)) {}
  Value(DateTime t) : v_(t) {}
  Value(DateTimeOffset t) : v_(t) {}
  template <class T>
  Value(const std::optional<T>& o) {
    if (o) *this = Value(*o);
  }

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_null() const { return kind() == Kind::Null; }

  /// The held value; each is valid only for its kind.
  std::int64_t AsInt() const { return std::get<std::int64_t>(v_); }
  bool AsBool() const { return std::get<bool>(v_); }
  double AsFloat() const { return std::get<double>(v_); }
  const Decimal& AsDecimal() const { return std::get<Decimal>(v_); }
  const std::string& AsText() const { return std::get<std::string>(v_); }
  const Bytes& AsBytes() const { return std::get<Bytes>(v_); }
  DateTime AsDateTime() const { return std::get<DateTime>(v_); }
  DateTimeOffset AsDateTimeOffset() const { return std::get<DateTimeOffset>(v_); }

  bool operator==(const Value&) const = default;

 private:
  std::variant<std::monostate, std::int64_t, bool, double, Decimal, std::string, Bytes, DateTime, DateTimeOffset> v_;
};

/// The name of a value's kind, for error messages ("text", "int", ...).
std::string_view KindName(Value::Kind k);

/// One parameter of a statement. An empty name makes it positional: the
/// n-th positional parameter is @pn. A named one goes under its own name
/// (written with or without the leading @).
struct Arg {
  std::string name;
  Value value;

  template <class T>
    requires std::constructible_from<Value, T>
  Arg(T&& v) : value(std::forward<T>(v)) {}
  Arg(std::string n, Value v) : name(std::move(n)), value(std::move(v)) {}
};

/// A named parameter: Named("user", name) is @user.
inline Arg Named(std::string name, Value value) { return Arg(std::move(name), std::move(value)); }

/// The parameters of one statement.
using Args = std::vector<Arg>;

}  // namespace tessaro::ormo::lake
