/*
 * Converts driver values into record fields and maps result rows onto records by column name.
 * Assign visits the target pointer: a Value takes the value as is, an optional is emptied on NULL
 * or filled through Put, and a plain field takes Put's conversion, or its zero value on NULL
 * unless NULL is refused. MapRow looks up each column with Fields::Find and assigns its cell.
 * Errors name the column and the kinds involved through KindName.
 */
#include "ormo/lake/scan.h"

#include <charconv>
#include <limits>
#include <type_traits>

#include "base/format.h"

namespace tessaro::ormo::lake {
namespace {

bool EqualASCIIFold(std::string_view a, std::string_view b) {
  // Strings of different lengths can never match, since folding only maps A-Z to a-z, one byte for
  // one.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

template <class T>
std::string_view FieldKind() {
  if constexpr (std::is_same_v<T, std::string>) return "text";
  else if constexpr (std::is_same_v<T, bool>) return "bool";
  else if constexpr (std::is_integral_v<T>) return "number";
  else if constexpr (std::is_same_v<T, double>) return "number";
  else if constexpr (std::is_same_v<T, Bytes>) return "bytes";
  else if constexpr (std::is_same_v<T, DateTime>) return "date-time";
  else return "value";
}

base::Error Mismatch(const Value& v, std::string_view field) {
  return base::Errorf("cannot map the %s value onto a %s field", KindName(v.kind()), field);
}

// Puts a non-NULL value into a plain field of type T.
template <class T>
base::Error Put(T& dst, const Value& v) {
  if constexpr (std::is_same_v<T, std::string>) {
    // A text field takes text, and takes decimals as their exact digits; any other kind is a
    // mismatch.
    if (v.kind() == Value::Kind::Text) dst = v.AsText();
    else if (v.kind() == Value::Kind::Decimal) dst = v.AsDecimal().text;
    else return Mismatch(v, FieldKind<T>());
  } else if constexpr (std::is_same_v<T, bool>) {
    if (v.kind() == Value::Kind::Bool) {
      dst = v.AsBool();
    } else if (v.kind() == Value::Kind::Int && (v.AsInt() == 0 || v.AsInt() == 1)) {
      dst = v.AsInt() == 1;
    } else if (v.kind() == Value::Kind::Int) {
      return base::Errorf("cannot map the integer %d onto a bool field", v.AsInt());
    } else {
      return Mismatch(v, FieldKind<T>());
    }
  } else if constexpr (std::is_integral_v<T>) {
    std::int64_t n = 0;
    if (v.kind() == Value::Kind::Int) n = v.AsInt();
    else if (v.kind() == Value::Kind::Bool) n = v.AsBool() ? 1 : 0;
    else return Mismatch(v, FieldKind<T>());
    // std::in_range rejects what the target width cannot hold: 300 into std::uint8_t or -1 into
    // std::uint32_t fails instead of wrapping.
    if (!std::in_range<T>(n)) return base::Errorf("the integer %d is out of the field's range", n);
    dst = static_cast<T>(n);
  } else if constexpr (std::is_same_v<T, double>) {
    if (v.kind() == Value::Kind::Float) {
      dst = v.AsFloat();
    } else if (v.kind() == Value::Kind::Int) {
      dst = static_cast<double>(v.AsInt());
    } else if (v.kind() == Value::Kind::Decimal) {
      const std::string& t = v.AsDecimal().text;
      // The whole decimal text must parse: "12.5" gives 12.5, while "12.5x" leaves end short of
      // the text and fails.
      auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), dst);
      if (ec != std::errc() || end != t.data() + t.size()) return base::Errorf("cannot read the decimal %q", t);
    } else {
      return Mismatch(v, FieldKind<T>());
    }
  } else if constexpr (std::is_same_v<T, Bytes>) {
    if (v.kind() == Value::Kind::Bytes) dst = v.AsBytes();
    else if (v.kind() == Value::Kind::Text) dst.assign(v.AsText().begin(), v.AsText().end());
    else return Mismatch(v, FieldKind<T>());
  } else if constexpr (std::is_same_v<T, DateTime>) {
    if (v.kind() != Value::Kind::DateTime) return Mismatch(v, FieldKind<T>());
    dst = v.AsDateTime();
  } else {
    // Any T other than Value that is not handled above fails to compile here.
    static_assert(std::is_same_v<T, Value>);
    dst = v;
  }
  return {};
}

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

}  // namespace

const base::Error ErrNoRows = base::New("sql: no rows in result set");

std::string_view KindName(Value::Kind k) {
  switch (k) {
    case Value::Kind::Null: return "NULL";
    case Value::Kind::Int: return "integer";
    case Value::Kind::Bool: return "bool";
    case Value::Kind::Float: return "float";
    case Value::Kind::Decimal: return "decimal";
    case Value::Kind::Text: return "text";
    case Value::Kind::Bytes: return "bytes";
    case Value::Kind::DateTime: return "date-time";
    case Value::Kind::DateTimeOffset: return "date-time with offset";
  }
  return "unknown";
}

const Fields::Entry* Fields::Find(std::string_view column) const {
  for (const Entry& e : fields_) {
    // Exact names win over case-folded ones, so with fields "id" and "ID" the column "ID" picks
    // the second.
    if (e.column == column) return &e;
  }
  for (const Entry& e : fields_) {
    if (EqualASCIIFold(e.column, column)) return &e;
  }
  return nullptr;
}

base::Error Assign(const Fields::Target& target, const Value& v, Null null) {
  return std::visit(
      [&v, null](auto* dst) -> base::Error {
        using T = std::remove_pointer_t<decltype(dst)>;
        if constexpr (std::is_same_v<T, Value>) {
          *dst = v;
          return {};
        } else if constexpr (IsOptional<T>::value) {
          if (v.is_null()) {
            dst->reset();
            return {};
          }
          // The inner value is built separately and moved in only after Put succeeds, so a failed
          // mapping leaves the optional as it was.
          typename T::value_type inner{};
          if (base::Error err = Put(inner, v)) return err;
          *dst = std::move(inner);
          return {};
        } else {
          if (!v.is_null()) return Put(*dst, v);
          if (null == Null::Refused) return base::Errorf("cannot map NULL onto a %s field", FieldKind<T>());
          *dst = T{};
          return {};
        }
      },
      target);
}

base::Error MapRow(const std::vector<std::string>& columns, const std::vector<Value>& row, const Fields& fields,
                   Mapping mapping) {
  // Only columns that have a cell are mapped; extra names or extra cells are ignored.
  for (size_t i = 0; i < columns.size() && i < row.size(); ++i) {
    const Fields::Entry* field = fields.Find(columns[i]);
    if (field == nullptr) {
      if (mapping == Mapping::Lenient) continue;
      return base::Errorf("column %q has no field in the record", columns[i]);
    }
    // The first failing column stops the row, and fields already assigned keep their new values.
    if (base::Error err = Assign(field->target, row[i], field->null)) return base::Wrap(base::Sprintf("column %q", columns[i]), err);
  }
  return {};
}

}  // namespace tessaro::ormo::lake
