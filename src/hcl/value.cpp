/*
 * Builds and inspects immutable values: numbers that keep an exact 64-bit integer whenever a
 * double is whole and in range, NFC-normalised strings, and collections whose elements sit in one
 * read-only Items block shared between copies. Value holds either a string or a shared pointer in
 * one union slot, chosen by kind_. Become, CopyFrom, MoveFrom and Reset construct and destroy that
 * slot by hand, so kind_ must always name what the slot holds. Mappings store their keys sorted in
 * byte order beside their values, and Get depends on that order for its binary search.
 */
#include "hcl/value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "base/utf8.h"

namespace tessaro::hcl {

namespace {

// Text in NFC; ASCII always is, without the cost of normalising it.
std::string nfc(std::string_view s) {
  // Any byte at or above 0x80 marks non-ASCII text, which goes through base::NFC; pure ASCII is
  // copied unchanged.
  for (unsigned char c : s) {
    if (c >= 0x80) return base::NFC(s);
  }
  return std::string(s);
}

}  // namespace

// For mappings, keys[i] names elems[i]; for sequences keys stays empty. The block is shared as
// const, so it is never changed after it is built.
struct Value::Items {
  std::vector<std::string> keys;  // mappings only
  std::vector<Value> elems;
};

Number Number::Int(std::int64_t v) {
  Number n;
  n.is_int_ = true;
  n.i_ = v;
  return n;
}

Number Number::Float(double v) {
  // -2^63 is exact as a double; 2^63 is already out of range.
  if (std::isfinite(v) && v == std::trunc(v) && v >= -9223372036854775808.0 && v < 9223372036854775808.0) {
    return Int(static_cast<std::int64_t>(v));
  }
  Number n;
  n.is_int_ = false;
  n.d_ = v;
  return n;
}

std::optional<Number> Number::Parse(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // Text without '.', 'e' or 'E' is tried as an integer first, so 9007199254740993 keeps its exact
  // value. Text that overflows int64 falls through to the double parse.
  bool plain = text.find_first_of(".eE") == std::string_view::npos;
  if (plain) {
    std::int64_t v = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec == std::errc() && r.ptr == text.data() + text.size()) return Int(v);
  }
  double d = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), d);
  // The whole text must be consumed, so "12abc" fails. The isfinite test also rejects "inf" and
  // "nan", which the double parse accepts.
  if (r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(d)) return std::nullopt;
  return Float(d);
}

std::string Number::String() const {
  if (is_int_) return std::to_string(i_);
  if (std::isnan(d_)) return "NaN";
  if (std::isinf(d_)) return d_ > 0 ? "+Inf" : "-Inf";
  // Shortest digits in exponent form, then written out in fixed point.
  char buf[64];
  // Without a precision, scientific to_chars gives the shortest digits that read back the same,
  // e.g. 0.001 gives "1e-03".
  auto r = std::to_chars(buf, buf + sizeof buf, d_, std::chars_format::scientific);
  std::string s(buf, r.ptr);
  bool neg = s[0] == '-';
  if (neg) s.erase(0, 1);
  auto e = s.find('e');
  int exp = std::atoi(s.c_str() + e + 1);
  std::string digits;
  for (size_t i = 0; i < e; ++i) {
    if (s[i] != '.') digits += s[i];
  }
  // digits d0 d1 d2 ... mean d0.d1d2... x 10^exp.
  std::string out;
  // Examples: 1.5 gives digits "15", exp 0, point 1, so "1.5". 0.001 gives digits "1", point -2,
  // so "0.001". 1.5e20 gives digits "15", point 21, so "15" followed by 19 zeros.
  int point = exp + 1;  // digits before the decimal point
  if (point <= 0) {
    out = "0." + std::string(static_cast<size_t>(-point), '0') + digits;
  } else if (static_cast<size_t>(point) >= digits.size()) {
    out = digits + std::string(static_cast<size_t>(point) - digits.size(), '0');
  } else {
    out = digits.substr(0, static_cast<size_t>(point)) + "." + digits.substr(static_cast<size_t>(point));
  }
  return neg ? "-" + out : out;
}

bool operator==(const Number& a, const Number& b) {
  // Two integers compare exactly, which avoids rounding above 2^53. A mixed pair compares as
  // doubles.
  if (a.is_int_ && b.is_int_) return a.i_ == b.i_;
  return a.AsDouble() == b.AsDouble();
}

std::string_view KindName(Kind k) {
  switch (k) {
    case Kind::Null: return "null";
    case Kind::Bool: return "bool";
    case Kind::Number: return "number";
    case Kind::String: return "string";
    case Kind::Tuple: return "tuple";
    case Kind::Object: return "object";
    case Kind::List: return "list";
    case Kind::Map: return "map";
  }
  // Reached only when k holds a value outside the enumerators.
  return "value";
}

// Reset destroys the old member before the new one is placement-constructed. Without this,
// assigning to s_ or items_ would act on unconstructed storage.
void Value::Become(Kind k) {
  Reset();
  kind_ = k;
  if (HoldsText()) new (&s_) std::string();
  else if (HoldsItems()) new (&items_) std::shared_ptr<const Items>();
}

// The union slot must be empty here, either freshly constructed or just Reset, because the member
// is placement-constructed rather than assigned. A collection copy only raises the shared_ptr
// count.
void Value::CopyFrom(const Value& o) {
  kind_ = o.kind_;
  b_ = o.b_;
  n_ = o.n_;
  if (HoldsText()) new (&s_) std::string(o.s_);
  else if (HoldsItems()) new (&items_) std::shared_ptr<const Items>(o.items_);
}

void Value::MoveFrom(Value&& o) noexcept {
  kind_ = o.kind_;
  b_ = o.b_;
  n_ = o.n_;
  // o keeps its kind and a moved-from member, so o's destructor still destroys the right member.
  if (HoldsText()) new (&s_) std::string(std::move(o.s_));
  else if (HoldsItems()) new (&items_) std::shared_ptr<const Items>(std::move(o.items_));
}

void Value::Reset() noexcept {
  if (HoldsText()) s_.~basic_string();
  else if (HoldsItems()) items_.~shared_ptr();
  // Setting Null means a later Reset or the destructor destroys nothing twice.
  kind_ = Kind::Null;
}

const std::string& Value::AsString() const {
  // Non-strings get a reference to a static empty string, so the reference never dangles.
  static const std::string none;
  return HoldsText() ? s_ : none;
}

Value Value::Bool(bool b) {
  Value v;
  v.kind_ = Kind::Bool;
  v.b_ = b;
  return v;
}

Value Value::Num(Number n) {
  Value v;
  v.kind_ = Kind::Number;
  v.n_ = n;
  return v;
}

Value Value::String(std::string_view s) {
  Value v;
  v.Become(Kind::String);
  v.s_ = nfc(s);
  return v;
}

Value Value::Tuple(std::vector<Value> elems) {
  Value v;
  v.Become(Kind::Tuple);
  // An empty collection keeps items_ null, and Elements and Keys then return static empties.
  if (!elems.empty()) v.items_ = std::make_shared<const Items>(Items{{}, std::move(elems)});
  return v;
}

Value Value::List(std::vector<Value> elems) {
  // A List has the same layout as a Tuple, and a Map the same as an Object; only kind_ differs.
  Value v = Tuple(std::move(elems));
  v.kind_ = Kind::List;
  return v;
}

Value Value::Object(std::map<std::string, Value> attrs) {
  Value v;
  v.Become(Kind::Object);
  if (attrs.empty()) return v;
  bool normal = true;
  for (const auto& [k, e] : attrs) {
    for (unsigned char c : k) normal = normal && c < 0x80;
  }
  if (!normal) {
    std::map<std::string, Value> renamed;
    // Two distinct keys can become equal under NFC. insert_or_assign then keeps the value of the
    // key that comes later in byte order.
    for (auto& [k, e] : attrs) renamed.insert_or_assign(nfc(k), std::move(e));
    attrs.swap(renamed);
  }
  Items items;
  items.keys.reserve(attrs.size());
  items.elems.reserve(attrs.size());
  // std::map iterates in byte order, so keys ends up sorted as Get's lower_bound requires.
  for (auto& [k, e] : attrs) {
    items.keys.push_back(k);
    items.elems.push_back(std::move(e));
  }
  v.items_ = std::make_shared<const Items>(std::move(items));
  return v;
}

Value Value::Map(std::map<std::string, Value> elems) {
  Value v = Object(std::move(elems));
  v.kind_ = Kind::Map;
  return v;
}

const std::vector<Value>& Value::Elements() const {
  static const std::vector<Value> none;
  return HoldsItems() && items_ ? items_->elems : none;
}

const std::vector<std::string>& Value::Keys() const {
  static const std::vector<std::string> none;
  return HoldsItems() && items_ ? items_->keys : none;
}

const Value* Value::Get(std::string_view key) const {
  if (!IsMapping()) return nullptr;
  const auto& keys = Keys();
  // This is a binary search over the sorted keys.
  auto it = std::lower_bound(keys.begin(), keys.end(), key);
  if (it == keys.end() || *it != key) return nullptr;
  return &Elements()[static_cast<size_t>(it - keys.begin())];
}

bool Value::Equals(const Value& o) const {
  if (kind_ != o.kind_) return false;
  switch (kind_) {
    case Kind::Null: return true;
    case Kind::Bool: return b_ == o.b_;
    case Kind::Number: return n_ == o.n_;
    case Kind::String: return s_ == o.s_;
    default: break;
  }
  // The same shared block, including two null ones for empty collections, means equal without
  // walking the elements.
  if (items_ == o.items_) return true;  // both collections of one kind here
  const auto& a = Elements();
  const auto& b = o.Elements();
  // Sequences have empty keys on both sides, so only their elements decide.
  if (Keys() != o.Keys() || a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!a[i].Equals(b[i])) return false;
  }
  return true;
}

std::string Value::TypeName() const {
  // The element kind comes from the first element only. An empty list reads just "list".
  if ((kind_ == Kind::List || kind_ == Kind::Map) && Length() > 0) {
    return std::string(KindName(kind_)) + " of " + Elements()[0].TypeName();
  }
  return std::string(KindName(kind_));
}

}  // namespace tessaro::hcl
