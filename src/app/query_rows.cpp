/*
 * Converts the values of a database row set into result-table cells. FromLake maps each value kind
 * to a result::Value, parsing decimal text into a double and placing date-times in a zone.
 * RowsToInterface advances the row set with Next and converts each row's values in order. The
 * first failed conversion stops it and is returned beside the rows already collected. Otherwise
 * the row set's own error, if any, is reported after the loop.
 */
#include "app/query_rows.h"

#include <charconv>
#include <chrono>
#include <string>

#include "base/format.h"
#include "pkg/dates/time.h"

namespace tessaro::app {
namespace {

namespace lake = ormo::lake;

// The decimal's text as a 64-bit floating-point number.
base::Result<double> parseDecimal(const std::string& text) {
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec == std::errc::result_out_of_range) return base::Fail(base::Errorf("parsing %q: value out of range", text));
  // Partial parses and empty text fail as invalid syntax: for "1.5x", from_chars stops at the x,
  // so end falls short of the text's end.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty())
    return base::Fail(base::Errorf("parsing %q: invalid syntax", text));
  return v;
}

// The instant t seen in zone.
dates::Time zoned(lake::DateTime t, const dates::Zone& zone) {
  auto secs = std::chrono::floor<std::chrono::seconds>(t);
  // The sub-second remainder in whole nanoseconds. floor rounds toward the past, so even for an
  // instant before the epoch, t - secs lies in [0, 1s) and nanos is never negative.
  int nanos = static_cast<int>(std::chrono::duration_cast<std::chrono::nanoseconds>(t - secs).count());
  return dates::At(std::chrono::sys_seconds(secs), zone, nanos);
}

}  // namespace

base::Result<result::Value> FromLake(const lake::Value& v) {
  using result::Value;
  switch (v.kind()) {
    case lake::Value::Kind::Null: return Value();
    case lake::Value::Kind::Int: return Value(v.AsInt());
    case lake::Value::Kind::Bool: return Value(v.AsBool());
    case lake::Value::Kind::Float: return Value(v.AsFloat());
    case lake::Value::Kind::Decimal: {
      auto f = parseDecimal(v.AsDecimal().text);
      if (!f) return base::Fail(f.error());
      return Value(*f);
    }
    case lake::Value::Kind::Text: return Value(v.AsText());
    case lake::Value::Kind::Bytes: return Value(v.AsBytes());
    case lake::Value::Kind::DateTime: return Value(zoned(v.AsDateTime(), dates::Zone::UTC()));
    case lake::Value::Kind::DateTimeOffset: {
      // A fixed offset without a zone name: the table shows the offset,
      // also +0000, since the server kept it with the value.
      lake::DateTimeOffset t = v.AsDateTimeOffset();
      return Value(zoned(t.utc, dates::Zone::Fixed("", t.offset_minutes * 60)));
    }
  }
  return Value();
}

base::WithError<result::Table> RowsToInterface(lake::Rows& rows) {
  base::WithError<result::Table> out;
  out.value.Header = rows.Columns();
  while (rows.Next()) {
    result::Row row;
    row.reserve(rows.Row().size());
    for (const auto& v : rows.Row()) {
      auto cell = FromLake(v);
      if (!cell) {
        out.err = cell.error();
        return out;
      }
      row.push_back(std::move(*cell));
    }
    out.value.Rows.push_back(std::move(row));
  }
  // Next returning false ends both a finished read and a failed one; the row set's error tells the
  // two apart.
  out.err = rows.Err();
  return out;
}

}  // namespace tessaro::app
