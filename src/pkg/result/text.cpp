/*
 * Turns result values into the texts that tables show. ValueText chooses a form by the value's
 * kind, handing times to TimeText and floating-point numbers to FloatText. InterfaceToString
 * applies it cell by cell, so every output row has as many texts as its input row.
 */
#include "pkg/result/text.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "base/format.h"
#include "pkg/dates/date.h"

namespace tessaro::result {

std::string TimeText(const dates::Time& t) {
  using namespace std::chrono;
  local_seconds wall = t.Wall();
  // The time of day is the wall-clock seconds since local midnight: 13:05:09 gives 13, 5 and 9.
  // All three at zero means midnight, which adds no clock part.
  hh_mm_ss<seconds> clock(wall - floor<days>(wall));
  std::string out = dates::DateOf(t).String();
  if (clock.hours().count() != 0 || clock.minutes().count() != 0 || clock.seconds().count() != 0) {
    out += base::Sprintf(" %02d:%02d:%02d", clock.hours().count(), clock.minutes().count(), clock.seconds().count());
  }
  // Only a zone named exactly "UTC" drops the offset; any other zone shows it, even when the
  // offset is zero.
  if (t.zone != "UTC") out += " " + dates::FormatOffset(t.offset, dates::OffsetColon::No);
  return out;
}

std::string FloatText(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  char buf[64];
  // The shortest digits in exponent form tell the decimal exponent.
  auto sci = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string text(buf, sci.ptr);
  // 1234567.5 gives the shortest scientific text 1.2345675e+06, so exp is 6 and that text is
  // returned. 0.001 gives 1e-03, so exp is -3 and the fixed form 0.001 follows.
  int exp = std::atoi(text.c_str() + text.find('e') + 1);
  // Zero always takes the fixed form, whatever exponent its scientific text carries.
  if (v != 0 && (exp < -4 || exp >= 6)) return text;
  auto fixed = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, fixed.ptr);
}

std::string ValueText(const Value& v, std::string_view null) {
  switch (v.kind()) {
    case Value::Kind::Null: return std::string(null);
    case Value::Kind::Int: return std::to_string(v.AsInt());
    case Value::Kind::Float: return FloatText(v.AsFloat());
    case Value::Kind::Bool: return v.AsBool() ? "true" : "false";
    case Value::Kind::Text: return v.AsText();
    case Value::Kind::Bytes: {
      static const char hex[] = "0123456789ABCDEF";
      std::string out = "0x";
      for (auto b : v.AsBytes()) {
        // The high nibble comes first, so the bytes 10 and 255 become 0x0AFF.
        out += hex[b >> 4];
        out += hex[b & 0xF];
      }
      return out;
    }
    case Value::Kind::Time: return TimeText(v.AsTime());
    case Value::Kind::Date: return v.AsDate().String();
  }
  // Reached only when kind() gives none of the kinds handled above.
  return {};
}

std::vector<TextRow> InterfaceToString(const std::vector<Row>& rows, std::string_view null) {
  std::vector<TextRow> out;
  out.reserve(rows.size());
  for (const auto& row : rows) {
    TextRow texts;
    texts.reserve(row.size());
    for (const auto& v : row) texts.push_back(ValueText(v, null));
    out.push_back(std::move(texts));
  }
  return out;
}

}  // namespace tessaro::result
