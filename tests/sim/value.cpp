/*
 * Converts SQL values between JSON, text and integer forms and fills result sets from rows or JSON
 * objects. FromJSON maps a JSON scalar to a value kind, while ToJSON gives numbers and truth
 * values back natively and every other kind as the text of AsText. AddObject builds one row per
 * object by column name and hands it to Add, which checks its width; AddJSON repeats that for each
 * element of items.
 */
#include "sim/value.h"

#include <cstdlib>
#include <stdexcept>

#include "base/format.h"

namespace tessaro::sim {

Value Value::FromJSON(const nlohmann::ordered_json& j) {
  switch (j.type()) {
    case nlohmann::json::value_t::boolean: return Bool(j.get<bool>());
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return Int(j.get<int64_t>());
    case nlohmann::json::value_t::number_float: return Float(j.get<double>());
    case nlohmann::json::value_t::string: return Text(j.get<std::string>());
    default: return Null();
  }
}

std::string Value::AsText() const {
  switch (kind) {
    case Kind::Null: return "";
    case Kind::Int: return std::to_string(i);
    // A truth value is stored in i as 0 or 1, so it prints as "0" or "1".
    case Kind::Bool: return i ? "1" : "0";
    case Kind::Float: return base::FormatFloat(f);
    case Kind::Bytes: {
      static const char* hex = "0123456789ABCDEF";
      std::string out = "0x";
      // Each byte becomes two upper-case digits, high half first: bytes 0x0A 0xFF give "0x0AFF";
      // unsigned char keeps both indexes within 0..15.
      for (unsigned char c : s) {
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 15]);
      }
      return out;
    }
    default: return s;
  }
}

int64_t Value::AsInt() const {
  switch (kind) {
    case Kind::Int:
    case Kind::Bool: return i;
    // The cast drops the fraction toward zero, so -2.7 gives -2.
    case Kind::Float: return static_cast<int64_t>(f);
    case Kind::Text:
    // strtoll stops at the first character that is not a digit, so the decimal "-12.50" gives -12
    // and "abc" gives 0; GUIDs and date-times fall to the default and give 0.
    case Kind::Decimal: return std::strtoll(s.c_str(), nullptr, 10);
    default: return 0;
  }
}

nlohmann::ordered_json Value::ToJSON() const {
  switch (kind) {
    case Kind::Null: return nullptr;
    case Kind::Int: return i;
    case Kind::Bool: return i != 0;
    case Kind::Float: return f;
    // Text, Bytes, DateTime, Guid and Decimal all leave as a JSON string.
    default: return AsText();
  }
}

ResultSet& ResultSet::Add(Row row) {
  // A row of the wrong width is refused before anything is appended.
  if (row.size() != columns.size())
    throw std::invalid_argument(base::Sprintf("row of %d values for %d columns", row.size(), columns.size()));
  rows.push_back(std::move(row));
  return *this;
}

ResultSet& ResultSet::AddObject(const nlohmann::ordered_json& object) {
  Row row;
  for (const auto& c : columns) {
    // For anything but an object, every column misses and the row is all NULL; find is only called
    // on an object.
    auto it = object.is_object() ? object.find(c.name) : object.end();
    // A member that is an array or object is not a scalar and becomes NULL through FromJSON.
    row.push_back(it == object.end() ? Value::Null() : Value::FromJSON(*it));
  }
  // The row always has one value per column here, so this call never throws.
  return Add(std::move(row));
}

ResultSet& ResultSet::AddJSON(const nlohmann::ordered_json& items) {
  for (const auto& o : items) AddObject(o);
  return *this;
}

}  // namespace tessaro::sim
