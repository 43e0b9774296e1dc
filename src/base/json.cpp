/*
 * Produces pieces of JSON text: string literals, numbers, an error for non-finite numbers, and
 * JSON pointer tokens. JSONQuote escapes ASCII byte by byte and decodes other bytes with utf8proc
 * one code point at a time, copying valid ones unchanged.
 */
#include "base/json.h"

#include <utf8proc.h>

#include <charconv>

#include "base/format.h"

namespace tessaro::base {

std::string JSONQuote(std::string_view s) {
  static const char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '<': case '>': case '&':
        default:
          if (c < 0x20 || c == '<' || c == '>' || c == '&') {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xF];
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    utf8proc_int32_t cp;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                              static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
    if (n <= 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    if (cp == 0x2028 || cp == 0x2029) {
      out += cp == 0x2028 ? "\\u2028" : "\\u2029";
    } else {
      out.append(s.substr(i, static_cast<size_t>(n)));
    }
    i += static_cast<size_t>(n);
  }
  out += '"';
  return out;
}

std::string JSONNumber(double v) {
  // As Go's encoder: fixed-point unless the magnitude is below 1e-6 or at
  // least 1e21, then the exponent form with at least two exponent digits.
  double a = v < 0 ? -v : v;
  // Zero and magnitudes in [1e-6, 1e21) take the fixed branch below.
  if (a != 0 && (a < 1e-6 || a >= 1e21)) {
    std::string s = FormatFloat(v);
    if (s.find('e') == std::string::npos) return s;
    auto pos = s.find('e');
    // Keeps the text through the character after 'e' and strips leading exponent zeros while more
    // than two digits remain, so e-007 becomes e-07.
    std::string ex = s.substr(pos + 2);
    while (ex.size() > 2 && ex[0] == '0') ex.erase(0, 1);
    return s.substr(0, pos + 2) + ex;
  }
  char buf[400];
  // Fixed format with no precision gives the shortest text that reads back as v; 400 bytes exceed
  // the longest fixed form in this range.
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

Error JSONNonFiniteError(double v, std::string_view path) {
  std::string text = std::isnan(v) ? "NaN" : v > 0 ? "+Inf" : "-Inf";
  std::string at = path.empty() ? std::string() : " at " + std::string(path);
  return New("json: the number " + text + at + " cannot be written as JSON");
}

std::string JSONPointerToken(std::string_view key) {
  std::string out;
  out.reserve(key.size());
  for (char c : key) {
    // Each character is replaced on its own, so ~1 becomes ~01 and reads back as ~1.
    if (c == '~') out += "~0";
    else if (c == '/') out += "~1";
    else out += c;
  }
  return out;
}

}  // namespace tessaro::base
