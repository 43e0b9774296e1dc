#pragma once
// Values, column types and result sets: what recognisers answer with and
// what RPC parameters arrive as.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tessaro::sim {

/// One SQL value. Texts are UTF-8; bytes are raw; date-times, GUIDs and
/// decimals are kept as their text ("2024-05-01 12:30:00.123",
/// "6F9619FF-8B86-D011-B42D-00C04FC964FF", "-12.50").
struct Value {
  enum class Kind { Null, Int, Bool, Float, Text, Bytes, DateTime, Guid, Decimal };
  Kind kind = Kind::Null;
  int64_t i = 0;
  double f = 0;
  std::string s;

  static Value Null() { return {}; }
  static Value Int(int64_t v) { return {Kind::Int, v, 0, {}}; }
  static Value Bool(bool v) { return {Kind::Bool, v ? 1 : 0, 0, {}}; }
  static Value Float(double v) { return {Kind::Float, 0, v, {}}; }
  static Value Text(std::string v) { return {Kind::Text, 0, 0, std::move(v)}; }
  static Value Bytes(std::string v) { return {Kind::Bytes, 0, 0, std::move(v)}; }
  static Value DateTime(std::string v) { return {Kind::DateTime, 0, 0, std::move(v)}; }
  static Value Guid(std::string v) { return {Kind::Guid, 0, 0, std::move(v)}; }
  static Value Decimal(std::string v) { return {Kind::Decimal, 0, 0, std::move(v)}; }
  /// A JSON scalar as a value: null, boolean, integer, float or text.
  static Value FromJSON(const nlohmann::ordered_json& j);

  bool IsNull() const { return kind == Kind::Null; }
  /// The value as text (numbers and truth values in their T-SQL form,
  /// bytes as 0x hex); empty for NULL.
  std::string AsText() const;
  /// The value as an integer (texts are parsed; 0 when not a number).
  int64_t AsInt() const;
  /// The value as JSON (texts for date-times, GUIDs, decimals; bytes as
  /// "0x..." hex).
  nlohmann::ordered_json ToJSON() const;

  bool operator==(const Value&) const = default;
};

/// The wire type of a result column.
struct ColumnType {
  enum class Kind { Int, Bit, Float, NVarChar, VarChar, VarBinary, DateTime, DateTime2, DateTimeOffset, Guid, Decimal };
  Kind kind = Kind::NVarChar;
  /// Int: 1, 2, 4 or 8 bytes; NVarChar/VarChar: characters; VarBinary:
  /// bytes; 0 for NVarChar/VarChar/VarBinary means max (sent as PLP).
  int size = 128;
  int precision = 18;  // Decimal
  int scale = 0;       // Decimal, DateTime2, DateTimeOffset (fraction digits, 0..7)
};

/// A result column: name and type. Columns are always nullable.
struct Column {
  std::string name;
  ColumnType type;

  static Column TinyInt(std::string n) { return {std::move(n), {ColumnType::Kind::Int, 1}}; }
  static Column SmallInt(std::string n) { return {std::move(n), {ColumnType::Kind::Int, 2}}; }
  static Column Int(std::string n) { return {std::move(n), {ColumnType::Kind::Int, 4}}; }
  static Column BigInt(std::string n) { return {std::move(n), {ColumnType::Kind::Int, 8}}; }
  static Column Bit(std::string n) { return {std::move(n), {ColumnType::Kind::Bit, 1}}; }
  static Column Float(std::string n) { return {std::move(n), {ColumnType::Kind::Float, 8}}; }
  /// NVARCHAR(chars); chars 0 is NVARCHAR(MAX).
  static Column NVarChar(std::string n, int chars = 128) { return {std::move(n), {ColumnType::Kind::NVarChar, chars}}; }
  static Column VarChar(std::string n, int chars = 128) { return {std::move(n), {ColumnType::Kind::VarChar, chars}}; }
  static Column VarBinary(std::string n, int bytes = 0) { return {std::move(n), {ColumnType::Kind::VarBinary, bytes}}; }
  static Column DateTime(std::string n) { return {std::move(n), {ColumnType::Kind::DateTime, 8}}; }
  static Column DateTime2(std::string n, int scale = 7) {
    return {std::move(n), {ColumnType::Kind::DateTime2, 8, 0, scale}};
  }
  /// DATETIMEOFFSET(scale); its values are texts "2024-03-05 14:07:09 +01:00"
  /// (the wall time at the offset; a fraction may follow the seconds).
  static Column DateTimeOffset(std::string n, int scale = 7) {
    return {std::move(n), {ColumnType::Kind::DateTimeOffset, 10, 0, scale}};
  }
  static Column Guid(std::string n) { return {std::move(n), {ColumnType::Kind::Guid, 16}}; }
  static Column Decimal(std::string n, int precision, int scale) {
    return {std::move(n), {ColumnType::Kind::Decimal, 0, precision, scale}};
  }
};

using Row = std::vector<Value>;

/// Columns and the rows under them.
struct ResultSet {
  std::vector<Column> columns;
  std::vector<Row> rows;

  ResultSet() = default;
  explicit ResultSet(std::vector<Column> cols) : columns(std::move(cols)) {}

  /// Appends a row; it must have one value per column.
  ResultSet& Add(Row row);
  /// Appends one row per JSON object of items, each column taking the
  /// member of its own name (NULL when absent).
  ResultSet& AddJSON(const nlohmann::ordered_json& items);
  /// Appends one row from a JSON object (see AddJSON).
  ResultSet& AddObject(const nlohmann::ordered_json& object);
};

/// A parameter of an RPC request: its name ("@p1"), the wire type's name
/// ("nvarchar", "int" ...) and value.
struct Param {
  std::string name;
  std::string type;
  Value value;
  bool output = false;
};

}  // namespace tessaro::sim
