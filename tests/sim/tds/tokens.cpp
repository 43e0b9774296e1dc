/*
 * Encodes the token stream of a server reply and the value conversions it needs. TokenWriter
 * appends each token to one Writer in call order. Tokens that carry a two-byte length first build
 * their body in a scratch Writer. typeInfo and value both encode from the same ColumnType, so
 * ColMetadata and Row must get the same column list. Date, time, GUID and decimal texts are turned
 * into their wire forms, with dates as days since 0001-01-01 and 100 ns ticks.
 */
#include "sim/tds/tokens.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "base/utf8.h"
#include "sim/tds/types.h"

namespace tessaro::sim::tds {
namespace {

constexpr char kCollation[5] = {0x09, 0x04, static_cast<char>(0xD0), 0x00, 0x34};

constexpr uint64_t kPLPNull = 0xFFFFFFFFFFFFFFFFull;

// Days from 1970-01-01 of a civil date (proleptic Gregorian).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Counts years from March so that the leap day falls at the end. For 1970-01-01 this gives
  // y=1969, doy=306, doe=135080 and era*146097+doe=719468, so the result is 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civilFromDays(int64_t z, int64_t* y, unsigned* m, unsigned* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<int64_t>(yoe) + era * 400 + (*m <= 2);
}

// Both epochs are day counts from 1970, so their difference converts between the day bases used
// below.
const int64_t kEpoch0001 = daysFromCivil(1, 1, 1);
const int64_t kEpoch1900 = daysFromCivil(1900, 1, 1);

int64_t pow10(int n) {
  int64_t p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

// The value length of a decimal, sign byte included: 5 up to precision 9, then 9, 13 and 17.
int decimalBytes(int precision) { return precision <= 9 ? 5 : precision <= 19 ? 9 : precision <= 28 ? 13 : 17; }

void writeLE(Writer& w, unsigned __int128 v, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    w.U8(static_cast<uint8_t>(v & 0xFF));
    v >>= 8;
  }
}

// The scaled magnitude of a decimal text and its sign.
bool parseDecimal(std::string_view text, int scale, unsigned __int128* mag, bool* negative) {
  *negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
  unsigned __int128 v = 0;
  // frac is -1 before the point, then the count of fraction digits kept. Digits past scale are
  // skipped, so "12.345" at scale 2 gives 1234.
  int frac = -1;
  bool any = false;
  for (char c : text) {
    if (c == '.' && frac < 0) {
      frac = 0;
      continue;
    }
    if (c < '0' || c > '9') return false;
    if (frac >= 0) {
      if (frac == scale) continue;
      ++frac;
    }
    v = v * 10 + static_cast<unsigned>(c - '0');
    any = true;
  }
  // Pads to scale fraction digits, so "-5" at scale 2 gives 500 with negative set.
  for (int f = frac < 0 ? 0 : frac; f < scale; ++f) v *= 10;
  *mag = v;
  // Fails when no digit was seen, as for "" or ".".
  return any;
}

}  // namespace

std::string_view DefaultCollation() { return std::string_view(kCollation, 5); }

bool ParseDateTime(std::string_view t, int64_t* days, int64_t* ticks) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, n = 0;
  std::string text(t);
  // %n stores how many characters the date used, so the time is parsed from there on.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &y, &mo, &d, &n) != 3) return false;
  *days = daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) - kEpoch0001;
  *ticks = 0;
  std::string_view rest = std::string_view(text).substr(static_cast<size_t>(n));
  if (rest.empty()) return true;
  if (rest[0] != ' ' && rest[0] != 'T') return false;
  std::string r(rest.substr(1));
  int m = 0;
  if (std::sscanf(r.c_str(), "%2d:%2d:%2d%n", &h, &mi, &s, &m) != 3) return false;
  int64_t frac = 0;
  int digits = 0;
  // Only seven fraction digits fit in 100 ns ticks; later digits are read and dropped.
  if (static_cast<size_t>(m) < r.size() && r[static_cast<size_t>(m)] == '.') {
    for (size_t i = static_cast<size_t>(m) + 1; i < r.size() && r[i] >= '0' && r[i] <= '9'; ++i) {
      if (digits < 7) {
        frac = frac * 10 + (r[i] - '0');
        ++digits;
      }
    }
  }
  // Scales to seven digits, so ".5" gives 5 * 10^6 = 5000000 ticks, half a second.
  frac *= pow10(7 - digits);
  *ticks = (int64_t(h) * 3600 + mi * 60 + s) * 10000000 + frac;
  return true;
}

bool ParseDateTimeOffset(std::string_view t, int64_t* days, int64_t* ticks, int* offset) {
  size_t sp = t.rfind(' ');
  // The offset must be exactly the six characters after the final space.
  if (sp == std::string_view::npos || sp + 7 != t.size()) return false;
  std::string_view o = t.substr(sp + 1);  // +hh:mm
  auto digit = [&](size_t i) { return o[i] >= '0' && o[i] <= '9'; };
  if ((o[0] != '+' && o[0] != '-') || !digit(1) || !digit(2) || o[3] != ':' || !digit(4) || !digit(5)) return false;
  int minutes = ((o[1] - '0') * 10 + (o[2] - '0')) * 60 + (o[4] - '0') * 10 + (o[5] - '0');
  if (minutes > 14 * 60) return false;
  *offset = o[0] == '-' ? -minutes : minutes;
  if (!ParseDateTime(t.substr(0, sp), days, ticks)) return false;
  constexpr int64_t kTicksPerDay = 864000000000;
  // Subtracting the offset turns wall time into UTC, crossing day boundaries: 01:00 at +02:00
  // becomes 23:00 of the day before. An instant before the first day fails.
  int64_t utc = *days * kTicksPerDay + *ticks - int64_t(*offset) * 600000000;
  if (utc < 0) return false;
  *days = utc / kTicksPerDay;
  *ticks = utc % kTicksPerDay;
  return true;
}

std::string FormatDateTime(int64_t days, int64_t ticks, int digits) {
  int64_t y;
  unsigned m, d;
  // Days count from 0001-01-01, so the 1970-based kEpoch0001 is added back before conversion.
  civilFromDays(days + kEpoch0001, &y, &m, &d);
  int64_t secs = ticks / 10000000;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u %02lld:%02lld:%02lld", static_cast<long long>(y), m, d,
                static_cast<long long>(secs / 3600), static_cast<long long>(secs / 60 % 60),
                static_cast<long long>(secs % 60));
  std::string out = buf;
  digits = std::clamp(digits, 0, 7);  // the fraction below holds seven digits
  if (digits > 0) {
    // The full seven-digit fraction is formatted, and only the dot plus digits characters are
    // kept. For example, 1234567 ticks at 3 digits gives ".123", cut rather than rounded.
    std::snprintf(buf, sizeof buf, ".%07lld", static_cast<long long>(ticks % 10000000));
    out.append(buf, static_cast<size_t>(digits) + 1);
  }
  return out;
}

bool ParseGuid(std::string_view text, std::string* bytes) {
  std::string hex;
  for (char c : text) {
    // Dashes and braces are skipped wherever they occur; any other non-hex character fails.
    if (c == '-' || c == '{' || c == '}') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    hex.push_back(c);
  }
  if (hex.size() != 32) return false;
  std::string raw;
  for (size_t i = 0; i < 32; i += 2) raw.push_back(static_cast<char>(std::strtol(hex.substr(i, 2).c_str(), nullptr, 16)));
  *bytes = {raw[3], raw[2], raw[1], raw[0], raw[5], raw[4], raw[7], raw[6]};
  bytes->append(raw.substr(8));
  return true;
}

std::string FormatGuid(std::string_view b) {
  if (b.size() != 16) return "";
  // Undoes the byte swap of ParseGuid. Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12
  // layout in upper-case hex.
  static const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  std::string out;
  char buf[3];
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned char>(b[order[i]]));
    out += buf;
  }
  return out;
}

void TokenWriter::EnvChange(EnvType type, std::string_view nv, std::string_view ov) {
  Writer body;
  body.U8(type);
  body.BVarChar(nv);
  body.BVarChar(ov);
  w_.U8(kEnvChange);
  w_.U16(static_cast<uint16_t>(body.size()));
  w_.Bytes(body.str());
}

void TokenWriter::EnvChangeCollation(std::string_view collation) {
  w_.U8(kEnvChange);
  // The length covers the type byte, the new-value length byte, the collation and an empty old
  // value.
  w_.U16(static_cast<uint16_t>(3 + collation.size()));
  w_.U8(kEnvCollation);
  w_.U8(static_cast<uint8_t>(collation.size()));
  w_.Bytes(collation);
  w_.U8(0);
}

void TokenWriter::message(Token token, const ServerMessage& m) {
  Writer tail;
  tail.BVarChar(m.server);
  tail.BVarChar(m.procedure);
  tail.U32(m.line);
  // The token's length has two bytes: a long text is cut to fit in it.
  constexpr size_t kMaxBody = 0xFFFF;
  // Room for text after the number (4), state, severity, the text length (2) and the tail, rounded
  // down to whole UTF-16 units.
  size_t room = (kMaxBody - 4 - 1 - 1 - 2 - tail.size()) / 2 * 2;
  std::string text = base::ToUTF16LE(m.text);
  if (text.size() > room) {
    text.resize(room);
    // In UTF-16LE the second byte of a unit is its high byte. A value from 0xD8 to 0xDB marks a
    // leading surrogate whose partner was cut off.
    uint8_t hi = static_cast<uint8_t>(text[text.size() - 1]);
    if (hi >= 0xD8 && hi <= 0xDB) text.resize(room - 2);  // half a surrogate pair
  }
  Writer body;
  body.U32(static_cast<uint32_t>(m.number));
  body.U8(m.state);
  body.U8(m.severity);
  // The length counts UTF-16 units, not bytes.
  body.U16(static_cast<uint16_t>(text.size() / 2));
  body.Bytes(text);
  body.Bytes(tail.str());
  w_.U8(token);
  w_.U16(static_cast<uint16_t>(body.size()));
  w_.Bytes(body.str());
}

void TokenWriter::LoginAck(uint32_t tds_version, std::string_view program, std::string_view version) {
  int parts[3] = {0, 0, 0};
  // Parts missing from version stay 0, so "15.0" gives 15, 0 and build 0.
  std::sscanf(std::string(version).c_str(), "%d.%d.%d", &parts[0], &parts[1], &parts[2]);
  Writer body;
  body.U8(1);  // interface: SQL
  body.U32BE(tds_version);
  body.BVarChar(program);
  body.U8(static_cast<uint8_t>(parts[0]));
  body.U8(static_cast<uint8_t>(parts[1]));
  body.U16BE(static_cast<uint16_t>(parts[2]));
  w_.U8(kLoginAck);
  w_.U16(static_cast<uint16_t>(body.size()));
  w_.Bytes(body.str());
}

void TokenWriter::typeInfo(const ColumnType& t) {
  using K = ColumnType::Kind;
  // Fixed-size nullable types: the code, then the value's maximum length in one byte.
  auto byteLen = [&](uint8_t code, int len) {
    w_.U8(code);
    w_.U8(static_cast<uint8_t>(len));
  };
  // Variable-length types: the maximum in bytes, 0xFFFF for MAX.
  auto ushortLen = [&](uint8_t code, int bytes, bool collation) {
    w_.U8(code);
    w_.U16(t.size <= 0 ? 0xFFFF : static_cast<uint16_t>(bytes));
    if (collation) w_.Bytes(DefaultCollation());
  };
  switch (t.kind) {
    // For Int, size is the byte width of the integer.
    case K::Int: byteLen(kIntN, t.size); break;
    case K::Bit: byteLen(kBitN, 1); break;
    case K::Float: byteLen(kFltN, 8); break;
    case K::NVarChar: ushortLen(kNVarChar, t.size * 2, true); break;
    case K::VarChar: ushortLen(kBigVarChar, t.size, true); break;
    case K::VarBinary: ushortLen(kBigVarBinary, t.size, false); break;
    case K::DateTime: byteLen(kDateTimeN, 8); break;
    // For date and time types, the scale is written in the length position.
    case K::DateTime2: byteLen(kDateTime2N, t.scale); break;
    case K::DateTimeOffset: byteLen(kDateTimeOffsetN, t.scale); break;
    case K::Guid: byteLen(kGuid, 16); break;
    case K::Decimal:
      // Decimal takes the value length, then precision and scale.
      byteLen(kDecimalN, decimalBytes(t.precision));
      w_.U8(static_cast<uint8_t>(t.precision));
      w_.U8(static_cast<uint8_t>(t.scale));
      break;
  }
}

void TokenWriter::ColMetadata(const std::vector<Column>& columns) {
  w_.U8(kColMetadata);
  w_.U16(static_cast<uint16_t>(columns.size()));
  for (const auto& c : columns) {
    w_.U32(0);       // user type
    w_.U16(0x0001);  // nullable
    typeInfo(c.type);
    w_.BVarChar(c.name);
  }
}

void TokenWriter::value(const ColumnType& t, const Value& v) {
  using K = ColumnType::Kind;
  // MAX columns take the PLP form; the others take a two-byte length.
  bool is_max = t.size <= 0 && (t.kind == K::NVarChar || t.kind == K::VarChar || t.kind == K::VarBinary);
  auto bytesValue = [&](std::string_view data) {
    if (is_max) {
      // PLP form: the total length, then one chunk with its own length when there is data, then a
      // zero-length chunk that ends the value.
      w_.U64(data.size());
      if (!data.empty()) {
        w_.U32(static_cast<uint32_t>(data.size()));
        w_.Bytes(data);
      }
      w_.U32(0);
    } else {
      w_.U16(static_cast<uint16_t>(data.size()));
      w_.Bytes(data);
    }
  };
  // NULL in each form: an all-ones PLP length, 0xFFFF for short variable types, or a zero length
  // byte for the rest.
  auto null = [&] {
    if (is_max)
      w_.U64(kPLPNull);
    else if (t.kind == K::NVarChar || t.kind == K::VarChar || t.kind == K::VarBinary)
      w_.U16(0xFFFF);
    else
      w_.U8(0);
  };
  if (v.IsNull()) return null();
  switch (t.kind) {
    case K::Int: {
      w_.U8(static_cast<uint8_t>(t.size));
      uint64_t n = static_cast<uint64_t>(v.AsInt());
      // Writes t.size little-endian bytes of the two's-complement value.
      for (int i = 0; i < t.size; ++i, n >>= 8) w_.U8(static_cast<uint8_t>(n & 0xFF));
      break;
    }
    case K::Bit:
      w_.U8(1);
      w_.U8(v.AsInt() != 0 ? 1 : 0);
      break;
    case K::Float: {
      // Non-float values are parsed as text, and strtod gives 0 when the text holds no number.
      double d = v.kind == Value::Kind::Float ? v.f : std::strtod(v.AsText().c_str(), nullptr);
      uint64_t bits;
      std::memcpy(&bits, &d, 8);
      w_.U8(8);
      w_.U64(bits);
      break;
    }
    case K::NVarChar: bytesValue(base::ToUTF16LE(v.AsText())); break;
    case K::VarChar: bytesValue(ToCodePage(v.AsText())); break;
    case K::VarBinary: bytesValue(v.s); break;
    case K::DateTime:
    case K::DateTime2: {
      int64_t days, ticks;
      // A text that does not parse is sent as NULL rather than failing the row.
      if (!ParseDateTime(v.s, &days, &ticks)) return null();
      if (t.kind == K::DateTime) {
        w_.U8(8);
        // DATETIME counts days from 1900-01-01, then the time in rounded 1/300 second units. One
        // second is 10^7 ticks, and (3*10^7+50000)/100000 = 300.
        w_.U32(static_cast<uint32_t>(static_cast<int32_t>(days + kEpoch0001 - kEpoch1900)));
        w_.U32(static_cast<uint32_t>((ticks * 3 + 50000) / 100000));
      } else {
        int n = static_cast<int>(TimeBytes(t.scale));
        w_.U8(static_cast<uint8_t>(n + 3));
        // Ticks are cut to scale digits. At scale 3 they are divided by 10^4 into milliseconds and
        // written in TimeBytes(3)=4 bytes, so the length byte is 7.
        writeLE(w_, static_cast<unsigned __int128>(ticks / pow10(7 - t.scale)), n);
        writeLE(w_, static_cast<unsigned __int128>(days), 3);
      }
      break;
    }
    case K::DateTimeOffset: {
      // The time and date in UTC, then the offset in minutes.
      int64_t days, ticks;
      int offset;
      if (!ParseDateTimeOffset(v.s, &days, &ticks, &offset)) return null();
      int n = static_cast<int>(TimeBytes(t.scale));
      w_.U8(static_cast<uint8_t>(n + 5));
      writeLE(w_, static_cast<unsigned __int128>(ticks / pow10(7 - t.scale)), n);
      writeLE(w_, static_cast<unsigned __int128>(days), 3);
      w_.U16(static_cast<uint16_t>(static_cast<int16_t>(offset)));
      break;
    }
    case K::Guid: {
      std::string b;
      if (!ParseGuid(v.s, &b)) return null();
      w_.U8(16);
      w_.Bytes(b);
      break;
    }
    case K::Decimal: {
      unsigned __int128 mag;
      bool negative;
      // Text that is not a plain decimal is sent as NULL.
      if (!parseDecimal(v.AsText(), t.scale, &mag, &negative)) return null();
      int n = decimalBytes(t.precision);
      w_.U8(static_cast<uint8_t>(n));
      // The sign byte is 0 for negative and 1 otherwise, followed by the magnitude in the
      // remaining n-1 bytes.
      w_.U8(negative ? 0 : 1);
      writeLE(w_, mag, n - 1);
      break;
    }
  }
}

void TokenWriter::Row(const std::vector<Column>& columns, const sim::Row& row) {
  w_.U8(kRow);
  // Columns beyond the row's values are sent as NULL, and extra values are ignored.
  for (size_t i = 0; i < columns.size(); ++i) value(columns[i].type, i < row.size() ? row[i] : Value::Null());
}

void TokenWriter::ReturnStatus(int32_t status) {
  w_.U8(kReturnStatus);
  w_.U32(static_cast<uint32_t>(status));
}

void TokenWriter::Done(Token token, uint16_t status, uint64_t count) {
  w_.U8(token);
  w_.U16(status);
  w_.U16(0xC1);  // current command: SELECT
  w_.U64(count);
}

}  // namespace tessaro::sim::tds
