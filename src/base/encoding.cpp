/*
 * Converts bytes to and from lower-case hexadecimal and padded standard Base64. The encoders never
 * fail; the decoders return a Result whose error names the first offending input byte. Each
 * encoder walks its input in fixed groups and finishes a short last group separately. The decoders
 * mirror this: they read digit pairs, or gather sextets until a full quantum or padding completes
 * it.
 */
#include "base/encoding.h"

#include "base/format.h"

namespace tessaro::base {
namespace {

constexpr char kHex[] = "0123456789abcdef";
constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value of a hexadecimal digit of either case, or -1 for any other character, which HexDecode
// reports as an invalid byte.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of a character of the standard alphabet, or -1 for anything else, "=" included, so
// padding must be handled before this is called.
int b64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The character is appended in quotes only when it is printable ASCII, so a line feed gives just
// "invalid byte: U+000A".
Error invalidHexByte(unsigned char c) {
  std::string text = Sprintf("invalid byte: U+%04X", static_cast<unsigned>(c));
  if (c >= 0x20 && c < 0x7F) text += Sprintf(" '%c'", static_cast<char>(c));
  return New(text);
}

Error illegalBase64(size_t at) { return Errorf("illegal base64 data at input byte %d", at); }

}  // namespace

std::string HexEncode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
  }
  return out;
}

Result<std::string> HexDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 2);
  size_t i = 0;
  // Reads whole digit pairs only; a single trailing digit is left for the check after the loop.
  for (; i + 1 < text.size(); i += 2) {
    int hi = hexValue(text[i]);
    int lo = hexValue(text[i + 1]);
    // bad is the offset of the first non-digit in the pair, checking the high digit first, or
    // text.size() when both are digits; "4g" at i=0 gives bad=1.
    size_t bad = hi < 0 ? i : (lo < 0 ? i + 1 : text.size());
    if (bad < text.size()) return Fail(invalidHexByte(static_cast<unsigned char>(text[bad])));
    out += static_cast<char>(hi << 4 | lo);
  }
  // A bad last character is reported before the odd length, so "abc" fails as odd length but "abz"
  // as invalid byte 'z'.
  if (i < text.size()) {
    if (hexValue(text[i]) < 0) return Fail(invalidHexByte(static_cast<unsigned char>(text[i])));
    return Fail(New("odd length hex string"));
  }
  return out;
}

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  // Four characters for each started group of three bytes; 4 bytes reserve 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                 static_cast<unsigned char>(bytes[i + 2]);
    out += kB64[v >> 18 & 63];
    out += kB64[v >> 12 & 63];
    out += kB64[v >> 6 & 63];
    out += kB64[v & 63];
  }
  // rest is 0, 1 or 2: one leftover byte gives two characters and "==", two give three characters
  // and "=", so "ab" encodes to "YWI=".
  size_t rest = bytes.size() - i;
  if (rest > 0) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kB64[v >> 18 & 63];
    out += kB64[v >> 12 & 63];
    out += rest == 2 ? kB64[v >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

Result<std::string> Base64Decode(std::string_view text) {
  std::string out;
  unsigned acc = 0;
  int have = 0;     // sextets in acc
  int padding = 0;  // "=" seen
  size_t padAt = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Line breaks are skipped anywhere, even between padding characters, but error offsets still
    // count them.
    if (c == '\r' || c == '\n') continue;
    if (c == '=') {
      // Padding completes a quantum of two or three sextets and nothing but
      // padding and line breaks may follow it.
      if (padding == 0) {
        if (have < 2) return Fail(illegalBase64(i));
        padAt = i;
      }
      ++padding;
      // A quantum holds four characters, so two data sextets allow "==" and three allow only "=".
      if (have + padding > 4) return Fail(illegalBase64(i));
      continue;
    }
    if (padding > 0) return Fail(illegalBase64(i));
    int v = b64Value(c);
    if (v < 0) return Fail(illegalBase64(i));
    acc = acc << 6 | static_cast<unsigned>(v);
    if (++have == 4) {
      out += static_cast<char>(acc >> 16 & 0xFF);
      out += static_cast<char>(acc >> 8 & 0xFF);
      out += static_cast<char>(acc & 0xFF);
      acc = 0;
      have = 0;
    }
  }
  // Leftover sextets sit in acc: two carry 12 bits whose top 8 form one byte (shift 4), three
  // carry 18 bits giving two bytes (shifts 10 and 2); the low bits are dropped.
  if (have == 0 && padding == 0) return out;
  // Missing padding, as in "YWI", fails at text.size(); a wrong amount of padding fails at the
  // first "=".
  if (have + padding != 4) return Fail(illegalBase64(padding > 0 ? padAt : text.size()));
  if (have == 2) {
    out += static_cast<char>(acc >> 4 & 0xFF);
  } else {
    out += static_cast<char>(acc >> 10 & 0xFF);
    out += static_cast<char>(acc >> 2 & 0xFF);
  }
  return out;
}

}  // namespace tessaro::base
