/*
 * Decodes the two request kinds a client sends after login: SQL batches, whose text is UTF-16LE
 * after the ALL_HEADERS block, and RPC requests holding one or more procedure calls with typed
 * parameters. For each parameter readValue reads the TYPE_INFO, checks lengths, precision and
 * scale against the type, then either hands the data bytes to scalar or decodes strings and
 * binaries itself. scalar turns little-endian bytes into integer, float, decimal and date values.
 * Every read goes through one Reader, so a short payload shows up as a failed reader.
 */
#include "sim/tds/request.h"

#include <cstring>

#include "base/format.h"
#include "base/utf8.h"
#include "sim/tds/buffer.h"
#include "sim/tds/tokens.h"
#include "sim/tds/types.h"

namespace tessaro::sim::tds {
namespace {

// Skips the ALL_HEADERS block that starts every batch and RPC request.
void skipHeaders(Reader& r) {
  // With fewer than 4 bytes there is no header block, and the reader is left untouched.
  if (r.remaining() < 4) return;
  uint32_t total = r.U32();
  // The total includes its own 4-byte length, so 4 fewer bytes are skipped.
  if (total >= 4) r.Skip(total - 4);
}

std::string readPLP(Reader& r, bool* is_null) {
  // An all-ones total marks NULL; otherwise chunks with U32 lengths follow until a zero-length
  // one.
  uint64_t total = r.U64();
  *is_null = total == 0xFFFFFFFFFFFFFFFFull;
  std::string out;
  if (*is_null) return out;
  for (;;) {
    uint32_t chunk = r.U32();
    // A failed read also yields 0, so an overrun ends the loop and leaves the reader marked bad.
    if (chunk == 0 || !r.ok()) break;
    out.append(r.Bytes(chunk));
  }
  return out;
}

uint64_t readLE(std::string_view b) {
  uint64_t v = 0;
  // Walks from the last byte to the first so the first byte ends up lowest: {0x34, 0x12} gives
  // 0x1234.
  for (size_t i = b.size(); i-- > 0;) v = (v << 8) | static_cast<uint8_t>(b[i]);
  return v;
}

int64_t signExtend(uint64_t v, size_t bytes) {
  if (bytes == 0 || bytes >= 8) return static_cast<int64_t>(v);
  uint64_t sign = 1ull << (bytes * 8 - 1);
  // Example for 2 bytes: sign is 0x8000, and 0xFFFE becomes 0x7FFE - 0x8000 = -2.
  return static_cast<int64_t>((v ^ sign) - sign);
}

std::string decimalText(std::string_view b, int scale) {
  if (b.empty()) return "";
  // The first byte is the sign, 0 meaning negative; the rest is the magnitude, least significant
  // byte first.
  bool negative = b[0] == 0;
  // validLength allows at most 16 magnitude bytes, which fit the unsigned 128-bit accumulator.
  unsigned __int128 mag = 0;
  for (size_t i = b.size(); i-- > 1;) mag = (mag << 8) | static_cast<uint8_t>(b[i]);
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(mag % 10)));
    mag /= 10;
  } while (mag != 0);
  while (static_cast<int>(digits.size()) <= scale) digits.insert(digits.begin(), '0');
  // Digits are first padded to more than scale (magnitude 5 at scale 3 gives "0005"), then the
  // point goes scale places from the end, giving "0.005"; bytes 0x39 0x30 at scale 2 give 12345
  // and "123.45".
  if (scale > 0) digits.insert(digits.end() - scale, '.');
  return negative ? "-" + digits : digits;
}

// The fraction digits of TIME, DATETIME2 and DATETIMEOFFSET go up to 7.
constexpr int kMaxTimeScale = 7;

// A value of a fixed-size or byte-length type, from its data bytes.
Value scalar(uint8_t type, std::string_view d, int scale) {
  switch (type) {
    // kInt1 reaches here only through readValue's fixed-size path, with exactly one byte.
    case kInt1: return Value::Int(static_cast<uint8_t>(d[0]));
    case kInt2: case kInt4: case kInt8: case kIntN:
      // TINYINT, the one-byte integer, is unsigned.
      return Value::Int(d.size() == 1 ? static_cast<uint8_t>(d[0]) : signExtend(readLE(d), d.size()));
    case kBit: case kBitN: return Value::Bool(d[0] != 0);
    case kFlt4: {
      float f;
      uint32_t bits = static_cast<uint32_t>(readLE(d));
      std::memcpy(&f, &bits, 4);
      return Value::Float(f);
    }
    case kFlt8: case kFltN: {
      // A four-byte FLTN is a REAL, decoded by the kFlt4 case.
      if (d.size() == 4) return scalar(kFlt4, d, scale);
      double f;
      uint64_t bits = readLE(d);
      std::memcpy(&f, &bits, 8);
      return Value::Float(f);
    }
    case kMoney: case kMoney4: case kMoneyN: {
      // Eight-byte money stores its high four bytes first, each half little-endian, in units of
      // 1/10000; 12345 units become "1.2345".
      int64_t v = d.size() == 4 ? signExtend(readLE(d), 4)
                                : static_cast<int64_t>((readLE(d.substr(0, 4)) << 32) | readLE(d.substr(4, 4)));
      bool neg = v < 0;
      // The magnitude in unsigned arithmetic: -v overflows for the smallest value.
      uint64_t m = neg ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
      return Value::Decimal(base::Sprintf("%s%d.%04d", neg ? "-" : "", m / 10000, m % 10000));
    }
    case kDateTime: case kDateTime4: case kDateTimeN: {
      int64_t days, ticks;
      if (d.size() == 4) {
        days = static_cast<int64_t>(readLE(d.substr(0, 2)));
        // The four-byte form holds unsigned days and minutes; a minute is 60 s × 10^7 ticks of 100
        // ns.
        ticks = static_cast<int64_t>(readLE(d.substr(2, 2))) * 600000000;
      } else {
        days = signExtend(readLE(d.substr(0, 4)), 4);
        // The eight-byte form counts 1/300 s; one second, 300, becomes (30000000 + 1) / 3 =
        // 10000000 ticks.
        ticks = (static_cast<int64_t>(readLE(d.substr(4, 4))) * 100000 + 1) / 3;
      }
      int64_t epoch, zero;
      // Days here count from 1900-01-01, so that date's day number from ParseDateTime is added.
      ParseDateTime("1900-01-01", &epoch, &zero);
      return Value::DateTime(FormatDateTime(days + epoch, ticks, 3));
    }
    case kGuid: return Value::Guid(FormatGuid(d));
    case kDecimalN: case kNumericN: return Value::Decimal(decimalText(d, scale));
    case kDateN: return Value::DateTime(FormatDateTime(static_cast<int64_t>(readLE(d)), 0, 0).substr(0, 10));
    case kTimeN: case kDateTime2N: case kDateTimeOffsetN: {
      size_t tb = TimeBytes(scale);
      int64_t p = 1;
      // Scales the stored units up to 100 ns ticks: at scale 3, p is 10^4.
      for (int i = scale; i < 7; ++i) p *= 10;
      int64_t ticks = static_cast<int64_t>(readLE(d.substr(0, tb))) * p;
      if (type == kTimeN) return Value::DateTime(FormatDateTime(0, ticks, scale).substr(11));
      // Three day bytes follow the time bytes; the offset bytes of DATETIMEOFFSET are not read.
      int64_t days = static_cast<int64_t>(readLE(d.substr(tb, 3)));
      return Value::DateTime(FormatDateTime(days, ticks, scale));
    }
    default: return Value::Null();
  }
}

const char* typeName(uint8_t type, size_t size) {
  switch (type) {
    case kIntN: return size == 1 ? "tinyint" : size == 2 ? "smallint" : size == 8 ? "bigint" : "int";
    case kInt1: return "tinyint";
    case kInt2: return "smallint";
    case kInt4: return "int";
    case kInt8: return "bigint";
    case kBit: case kBitN: return "bit";
    case kFlt4: return "real";
    case kFlt8: case kFltN: return "float";
    case kMoney: case kMoney4: case kMoneyN: return "money";
    case kDateTime: case kDateTime4: case kDateTimeN: return "datetime";
    case kGuid: return "uniqueidentifier";
    case kDecimalN: case kNumericN: return "decimal";
    case kDateN: return "date";
    case kTimeN: return "time";
    case kDateTime2N: return "datetime2";
    case kDateTimeOffsetN: return "datetimeoffset";
    case kBigVarBinary: return "varbinary";
    case kBigBinary: return "binary";
    case kImage: return "image";
    case kBigVarChar: return "varchar";
    case kBigChar: return "char";
    case kText: return "text";
    case kNVarChar: return "nvarchar";
    case kNChar: return "nchar";
    case kNText: return "ntext";
    case kNull: return "null";
    default: return nullptr;
  }
}

// Whether len data bytes are a value the byte-length type can carry.
bool validLength(uint8_t type, size_t len, int scale) {
  switch (type) {
    case kIntN: return len == 1 || len == 2 || len == 4 || len == 8;
    case kBitN: return len == 1;
    case kFltN: case kMoneyN: case kDateTimeN: return len == 4 || len == 8;
    case kGuid: return len == 16;
    case kDecimalN: case kNumericN: return len == 5 || len == 9 || len == 13 || len == 17;
    case kDateN: return len == 3;
    case kTimeN: return len == TimeBytes(scale);
    case kDateTime2N: return len == TimeBytes(scale) + 3;
    case kDateTimeOffsetN: return len == TimeBytes(scale) + 5;
    default: return false;
  }
}

// Reads TYPE_INFO and the value of one parameter. Every length is checked
// against the type before a value is decoded.
base::Error readValue(Reader& r, Param& p) {
  uint8_t type = r.U8();
  size_t fixed = 0;
  switch (type) {
    case kNull: fixed = 0; break;
    case kInt1: case kBit: fixed = 1; break;
    case kInt2: fixed = 2; break;
    case kInt4: case kDateTime4: case kFlt4: case kMoney4: fixed = 4; break;
    case kInt8: case kDateTime: case kFlt8: case kMoney: fixed = 8; break;
    // SIZE_MAX marks a type whose length comes with the data, handled by the second switch.
    default: fixed = SIZE_MAX;
  }
  if (fixed != SIZE_MAX) {
    p.type = typeName(type, fixed);
    auto data = r.Bytes(fixed);
    if (!r.ok()) return base::Errorf("parameter %s: %s value ends early", p.name, p.type);
    p.value = type == kNull ? Value::Null() : scalar(type, data, 0);
    return {};
  }
  switch (type) {
    case kIntN: case kBitN: case kFltN: case kMoneyN: case kDateTimeN: case kGuid: case kDecimalN:
    case kNumericN: case kDateN: case kTimeN: case kDateTime2N: case kDateTimeOffsetN: {
      int scale = 0;
      // Time types carry only a scale, DATE carries nothing, the other byte-length types carry a
      // maximum length, and decimals add precision and scale.
      if (type == kTimeN || type == kDateTime2N || type == kDateTimeOffsetN) {
        scale = r.U8();
        if (scale > kMaxTimeScale) return base::Errorf("parameter %s: scale %d is above 7", p.name, scale);
      } else if (type != kDateN) {
        r.U8();  // maximum length
        if (type == kDecimalN || type == kNumericN) {
          int precision = r.U8();
          scale = r.U8();
          if (precision < 1 || precision > 38 || scale > precision)
            return base::Errorf("parameter %s: precision %d and scale %d are not a decimal", p.name, precision, scale);
        }
      }
      uint8_t len = r.U8();
      p.type = typeName(type, len);
      // A zero length is NULL for any of these types and skips the length check.
      if (len != 0 && !validLength(type, len, scale))
        return base::Errorf("parameter %s: %d bytes are not a %s value", p.name, len, p.type);
      auto data = r.Bytes(len);
      if (!r.ok()) return base::Errorf("parameter %s: %s value ends early", p.name, p.type);
      p.value = len == 0 ? Value::Null() : scalar(type, data, scale);
      return {};
    }
    case kBigVarBinary: case kBigVarChar: case kBigBinary: case kBigChar: case kNVarChar: case kNChar: {
      uint16_t max = r.U16();
      // Character types carry a 5-byte collation after the maximum length.
      if (type != kBigVarBinary && type != kBigBinary) r.Skip(5);  // collation
      bool is_null = false;
      std::string data;
      // A maximum length of 0xFFFF marks a PLP value read in chunks; otherwise a two-byte length
      // follows, 0xFFFF meaning NULL.
      if (max == 0xFFFF) {
        data = readPLP(r, &is_null);
      } else {
        uint16_t len = r.U16();
        is_null = len == 0xFFFF;
        if (!is_null) data = std::string(r.Bytes(len));
      }
      p.type = typeName(type, 0);
      if (is_null) p.value = Value::Null();
      else if (type == kNVarChar || type == kNChar) p.value = Value::Text(base::FromUTF16LE(data));
      else if (type == kBigVarChar || type == kBigChar) p.value = Value::Text(FromCodePage(data));
      else p.value = Value::Bytes(data);
      return {};
    }
    case kText: case kNText: case kImage: {
      r.U32();  // maximum length
      // TEXT and NTEXT skip the same 5-byte collation; IMAGE has none.
      if (type != kImage) r.Skip(5);
      uint32_t len = r.U32();
      p.type = typeName(type, 0);
      if (len == 0xFFFFFFFFu) p.value = Value::Null();
      else if (type == kNText) p.value = Value::Text(base::FromUTF16LE(r.Bytes(len)));
      else if (type == kText) p.value = Value::Text(FromCodePage(r.Bytes(len)));
      else p.value = Value::Bytes(std::string(r.Bytes(len)));
      return {};
    }
    default: return base::Errorf("parameter %s: unsupported type 0x%02x", p.name, type);
  }
}

}  // namespace

std::string ProcedureName(uint16_t id) {
  // Indexed by procedure id; id 0 maps to an empty name.
  static const char* names[] = {"",           "sp_cursor",        "sp_cursoropen", "sp_cursorprepare",
                                "sp_cursorexecute", "sp_cursorprepexec", "sp_cursorunprepare", "sp_cursorfetch",
                                "sp_cursoroption", "sp_cursorclose", "sp_executesql", "sp_prepare",
                                "sp_execute", "sp_prepexec", "sp_prepexecrpc", "sp_unprepare"};
  if (id < sizeof names / sizeof names[0]) return names[id];
  // Ids past the table become "procid N".
  return base::Sprintf("procid %d", id);
}

base::Result<std::string> ParseSQLBatch(std::string_view payload) {
  Reader r(payload);
  skipHeaders(r);
  if (!r.ok()) return base::Fail(base::New("sql batch: bad headers"));
  // Everything after the headers is the statement text.
  return base::FromUTF16LE(r.Bytes(r.remaining()));
}

base::Result<std::vector<RPCCall>> ParseRPC(std::string_view payload) {
  Reader r(payload);
  skipHeaders(r);
  std::vector<RPCCall> calls;
  while (r.ok() && r.remaining() > 0) {
    RPCCall call;
    uint16_t name_len = r.U16();
    // 0xFFFF in place of a name length means a numeric procedure id follows.
    if (name_len == 0xFFFF) {
      call.proc_id = r.U16();
      call.procedure = ProcedureName(call.proc_id);
    } else {
      call.procedure = r.UCS2(name_len);
    }
    r.U16();  // option flags
    while (r.ok() && r.remaining() > 0) {
      // Peeks without moving the cursor; remaining() > 0 ensures the byte exists.
      uint8_t next = static_cast<uint8_t>(r.data()[r.pos()]);
      // Any of these bytes ends the current call's parameters and is consumed; another call may
      // follow.
      if (next == 0x80 || next == 0xFF || next == 0xFE) {
        r.U8();  // batch separator
        break;
      }
      Param p;
      p.name = r.BVarChar();
      // Bit 0 of the status byte marks an output parameter.
      p.output = (r.U8() & 0x01) != 0;
      if (auto err = readValue(r, p)) return base::Fail(base::Wrap("rpc", err));
      call.params.push_back(std::move(p));
    }
    calls.push_back(std::move(call));
  }
  // A failed reader here means some read ran past the end, including reads inside readValue that
  // do not test ok() themselves.
  if (!r.ok()) return base::Fail(base::New("rpc: request ends early"));
  return calls;
}

}  // namespace tessaro::sim::tds
