#pragma once
// Values: what expressions evaluate to. Numbers are exact 64-bit integers
// when whole, else doubles; every string is NFC-normalised when made.
// Tuples and objects come from the syntax; lists and maps from conversion.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaro::hcl {

/// A number: an exact integer when it is whole and fits 64 bits, else a
/// double.
class Number {
 public:
  Number() = default;
  static Number Int(std::int64_t v);
  /// A double; a whole one that fits 64 bits becomes an integer.
  static Number Float(double v);
  /// Parses a numeric literal ("5", "3.2", "1e3"); nullopt when malformed
  /// or out of the double range.
  static std::optional<Number> Parse(std::string_view text);

  bool IsInt() const { return is_int_; }
  std::int64_t AsInt() const { return i_; }
  double AsDouble() const { return is_int_ ? static_cast<double>(i_) : d_; }

  /// The shortest fixed-point text that reads back as the same number:
  /// 1.5, 1000, 0.1, -3.
  std::string String() const;

  friend bool operator==(const Number& a, const Number& b);

 private:
  bool is_int_ = true;
  union {
    std::int64_t i_ = 0;
    double d_;
  };
};

enum class Kind { Null, Bool, Number, String, Tuple, Object, List, Map };

/// The name of a kind for messages: "null", "bool", "number", "string",
/// "tuple", "object", "list", "map".
std::string_view KindName(Kind k);

/// An immutable value. The elements of a collection are shared between
/// copies, so copying a value costs the same whatever its size.
class Value {
 public:
  Value() {}  // null
  Value(const Value& o) { CopyFrom(o); }
  Value(Value&& o) noexcept { MoveFrom(std::move(o)); }
  Value& operator=(const Value& o) {
    if (this != &o) {
      Value copy(o);
      *this = std::move(copy);
    }
    return *this;
  }
  Value& operator=(Value&& o) noexcept {
    if (this != &o) {
      Reset();
      MoveFrom(std::move(o));
    }
    return *this;
  }
  ~Value() { Reset(); }
  static Value Null() { return Value(); }
  static Value Bool(bool b);
  static Value Num(Number n);
  static Value Int(std::int64_t v) { return Num(Number::Int(v)); }
  static Value Float(double v) { return Num(Number::Float(v)); }
  /// A string, normalised to NFC.
  static Value String(std::string_view s);
  static Value Tuple(std::vector<Value> elems);
  static Value List(std::vector<Value> elems);
  /// An object or map; keys are normalised to NFC and kept in byte order.
  static Value Object(std::map<std::string, Value> attrs);
  static Value Map(std::map<std::string, Value> elems);

  Kind kind() const { return kind_; }
  bool IsNull() const { return kind_ == Kind::Null; }
  /// Tuple or list.
  bool IsSequence() const { return kind_ == Kind::Tuple || kind_ == Kind::List; }
  /// Object or map.
  bool IsMapping() const { return kind_ == Kind::Object || kind_ == Kind::Map; }
  bool IsCollection() const { return IsSequence() || IsMapping(); }

  bool AsBool() const { return b_; }
  const Number& AsNumber() const { return n_; }
  /// The text of a string (empty for other kinds).
  const std::string& AsString() const;
  /// The elements of a sequence, or the values of a mapping in key order.
  const std::vector<Value>& Elements() const;
  /// The keys of a mapping, in byte order.
  const std::vector<std::string>& Keys() const;
  size_t Length() const { return Elements().size(); }
  /// The value of a mapping's key, or nullptr.
  const Value* Get(std::string_view key) const;

  /// Equality as the language defines it: kinds must be the same (a
  /// tuple never equals a list, "1" never equals 1); numbers compare by
  /// value; collections element by element.
  bool Equals(const Value& other) const;

  /// A short description for messages: the kind name, with the element
  /// kind of lists and maps ("list of string").
  std::string TypeName() const;

 private:
  Kind kind_ = Kind::Null;
  bool b_ = false;
  Number n_;
  struct Items;
  // A value is a string or a collection, never both: one holds the place.
  union {
    std::string s_;                       // Kind::String
    std::shared_ptr<const Items> items_;  // collections; null when empty
  };
  bool HoldsText() const { return kind_ == Kind::String; }
  bool HoldsItems() const { return kind_ != Kind::Null && kind_ != Kind::Bool && kind_ != Kind::Number && !HoldsText(); }
  // Gives the value kind k with its member constructed empty.
  void Become(Kind k);
  void CopyFrom(const Value& o);
  void MoveFrom(Value&& o) noexcept;
  void Reset() noexcept;
};

}  // namespace tessaro::hcl
