#include "base/utf8.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

namespace tessaro::base {
namespace {

const utf8proc_uint8_t* bytes(std::string_view s) {
  return reinterpret_cast<const utf8proc_uint8_t*>(s.data());
}

// Calls fn(code point) for each character; invalid bytes give U+FFFD.
template <class F>
void eachRune(std::string_view s, F fn) {
  size_t i = 0;
  while (i < s.size()) {
    utf8proc_int32_t cp;
    auto n = utf8proc_iterate(bytes(s) + i, static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
    if (n <= 0) {
      fn(0xFFFD);
      ++i;
    } else {
      fn(cp);
      i += static_cast<size_t>(n);
    }
  }
}

void append(std::string& out, utf8proc_int32_t cp) {
  utf8proc_uint8_t buf[4];
  auto n = utf8proc_encode_char(cp, buf);
  out.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
}

template <class F>
std::string mapRunes(std::string_view s, F fn) {
  std::string out;
  out.reserve(s.size());
  eachRune(s, [&](utf8proc_int32_t cp) { append(out, fn(cp)); });
  return out;
}

bool isSpace(utf8proc_int32_t cp) { return IsSpace(static_cast<char32_t>(cp)); }

// The letters Windows collations take as the two they stand for; empty
// for any other.
std::string_view twoLetters(utf8proc_int32_t cp) {
  switch (cp) {
    case 0xDF: return "ss";
    case 0xE6: return "ae";
    case 0xC6: return "AE";
    case 0x153: return "oe";
    case 0x152: return "OE";
    case 0xFE: return "th";
    case 0xDE: return "TH";
    default: return {};
  }
}

}  // namespace

bool IsSpace(char32_t c) {
  switch (c) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ': case 0x85: case 0xA0:
      return true;
    default:
      return utf8proc_category(static_cast<utf8proc_int32_t>(c)) == UTF8PROC_CATEGORY_ZS || c == 0x2028 ||
             c == 0x2029;
  }
}

std::string ToValidUTF8(std::string_view s) {
  if (ValidUTF8(s)) return std::string(s);
  return mapRunes(s, [](utf8proc_int32_t cp) { return cp; });
}

std::string NFC(std::string_view s) {
  std::string valid = ToValidUTF8(s);
  utf8proc_uint8_t* out = utf8proc_NFC(bytes(valid));
  if (out == nullptr) return valid;
  std::string r(reinterpret_cast<char*>(out));
  std::free(out);
  return r;
}

std::string Lower(std::string_view s) { return mapRunes(s, utf8proc_tolower); }
std::string Upper(std::string_view s) {
  // utf8proc maps ß to ẞ, which Unicode's simple upper case does not.
  return mapRunes(s, [](utf8proc_int32_t cp) { return cp == 0xDF ? cp : utf8proc_toupper(cp); });
}

namespace {

// True when every byte of s is ASCII.
bool isASCII(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string Fold(std::string_view s) {
  // ASCII text (most names) folds to its ASCII lower case: no character of
  // it has another upper or lower form.
  if (isASCII(s)) {
    std::string out(s);
    for (char& ch : out) ch = asciiLower(ch);
    return out;
  }
  // Simple folding: upper then lower maps the few characters whose lower
  // case alone does not meet (such as the final sigma) onto one form.
  return mapRunes(s, [](utf8proc_int32_t cp) { return utf8proc_tolower(utf8proc_toupper(cp)); });
}

std::string LooseFold(std::string_view s) {
  std::string out;
  if (isASCII(s)) {
    out = Fold(s);
  } else {
    std::string valid = ToValidUTF8(s);
    utf8proc_uint8_t* mapped = nullptr;
    auto n = utf8proc_map(bytes(valid), static_cast<utf8proc_ssize_t>(valid.size()), &mapped,
                          static_cast<utf8proc_option_t>(UTF8PROC_DECOMPOSE | UTF8PROC_COMPAT | UTF8PROC_CASEFOLD |
                                                         UTF8PROC_STRIPMARK | UTF8PROC_IGNORE));
    if (n < 0) {
      out = Fold(valid);  // not expected for valid text; the simple fold is a sound fallback
    } else {
      std::string_view folded(reinterpret_cast<char*>(mapped), static_cast<size_t>(n));
      // Hiragana as the katakana of the same sound, and their iteration
      // marks likewise: a collation that does not tell kana types apart
      // takes them as equal.
      // Letters that a Windows collation takes as two (æ as ae, œ as oe,
      // þ as th) and the dotless i as i: no decomposition makes them so.
      out.reserve(folded.size());
      eachRune(folded, [&](utf8proc_int32_t cp) {
        if (auto two = twoLetters(cp); !two.empty()) {
          out += two;
          return;
        }
        if (cp == 0x131) {
          out += 'i';
          return;
        }
        append(out, (cp >= 0x3041 && cp <= 0x3096) || cp == 0x309D || cp == 0x309E ? cp + 0x60 : cp);
      });
    }
    std::free(mapped);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

namespace {

// What a collation's name says of how it compares names.
struct CollationFlags {
  bool binary = false, caseSensitive = false, accentInsensitive = false, kanaSensitive = false,
       widthSensitive = false;
};

// The flags are the parts of the name between underscores ("_CI", "_AS",
// "_KS", "_WS", "_BIN2"); a flag not named is the server's default: case
// and accents as the name says, kana type and width ignored.
CollationFlags collationFlags(std::string_view collation) {
  CollationFlags f;
  std::string name = Fold(collation);
  for (size_t at = 0; at <= name.size();) {
    size_t end = std::min(name.find('_', at), name.size());
    std::string_view part = std::string_view(name).substr(at, end - at);
    if (part == "bin" || part == "bin2") f.binary = true;
    else if (part == "cs") f.caseSensitive = true;
    else if (part == "ai") f.accentInsensitive = true;
    else if (part == "ks") f.kanaSensitive = true;
    else if (part == "ws") f.widthSensitive = true;
    at = end + 1;
  }
  return f;
}

// Maps each character before its canonical decomposition: a full-width or
// half-width form to its plain one, hiragana to katakana, and upper to
// lower case, as far as the flags ignore them.
utf8proc_int32_t collationCharacter(utf8proc_int32_t cp, void* data) {
  const auto& f = *static_cast<const CollationFlags*>(data);
  if (!f.widthSensitive) {
    auto type = utf8proc_get_property(cp)->decomp_type;
    utf8proc_int32_t plain[4];
    int last = 0;
    constexpr auto compat = static_cast<utf8proc_option_t>(UTF8PROC_DECOMPOSE | UTF8PROC_COMPAT);
    if ((type == UTF8PROC_DECOMP_TYPE_WIDE || type == UTF8PROC_DECOMP_TYPE_NARROW) &&
        utf8proc_decompose_char(cp, plain, 4, compat, &last) == 1)
      cp = plain[0];
  }
  if (!f.kanaSensitive && ((cp >= 0x3041 && cp <= 0x3096) || cp == 0x309D || cp == 0x309E)) cp += 0x60;
  return f.caseSensitive ? cp : utf8proc_tolower(utf8proc_toupper(cp));
}

}  // namespace

std::string CollationFold(std::string_view s, std::string_view collation) {
  CollationFlags f = collationFlags(collation);
  std::string out;
  if (f.binary) {
    out = std::string(s);
  } else if (isASCII(s)) {
    out = f.caseSensitive ? std::string(s) : Fold(s);
  } else {
    std::string valid = ToValidUTF8(s);
    utf8proc_uint8_t* mapped = nullptr;
    int options = UTF8PROC_DECOMPOSE | (f.accentInsensitive ? UTF8PROC_STRIPMARK | UTF8PROC_IGNORE : 0);
    auto n = utf8proc_map_custom(bytes(valid), static_cast<utf8proc_ssize_t>(valid.size()), &mapped,
                                 static_cast<utf8proc_option_t>(options), collationCharacter, &f);
    std::string_view decomposed = n < 0 ? std::string_view(valid)
                                        : std::string_view(reinterpret_cast<char*>(mapped), static_cast<size_t>(n));
    out.reserve(decomposed.size());
    eachRune(decomposed, [&](utf8proc_int32_t cp) {
      if (auto two = twoLetters(cp); !two.empty()) out += two;
      else append(out, cp);
    });
    std::free(mapped);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

bool CollationEqual(std::string_view a, std::string_view b, std::string_view collation) {
  return CollationFold(a, collation) == CollationFold(b, collation);
}

bool EqualFold(std::string_view a, std::string_view b) {
  // Names are mostly ASCII, where folding only maps A-Z onto a-z: those are
  // compared in place, without building two folded copies. A character
  // beyond ASCII may fold onto an ASCII one (the Kelvin sign onto k), so a
  // text with any such byte takes the full folding.
  if (!isASCII(a) || !isASCII(b)) return Fold(a) == Fold(b);
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  return true;
}

std::string TrimSpace(std::string_view s) {
  size_t begin = 0, end = s.size();
  while (begin < end) {
    utf8proc_int32_t cp;
    auto n = utf8proc_iterate(bytes(s) + begin, static_cast<utf8proc_ssize_t>(end - begin), &cp);
    if (n <= 0 || !isSpace(cp)) break;
    begin += static_cast<size_t>(n);
  }
  while (end > begin) {
    size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    utf8proc_int32_t cp;
    auto n = utf8proc_iterate(bytes(s) + start, static_cast<utf8proc_ssize_t>(end - start), &cp);
    if (n <= 0 || static_cast<size_t>(n) != end - start || !isSpace(cp)) break;
    end = start;
  }
  return std::string(s.substr(begin, end - begin));
}

int DisplayWidth(std::string_view s) {
  int w = 0;
  eachRune(s, [&](utf8proc_int32_t cp) { w += utf8proc_charwidth(cp); });
  return w;
}

size_t RuneCount(std::string_view s) {
  size_t n = 0;
  eachRune(s, [&](utf8proc_int32_t) { ++n; });
  return n;
}

bool ValidUTF8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    utf8proc_int32_t cp;
    auto n = utf8proc_iterate(bytes(s) + i, static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
    if (n <= 0) return false;
    i += static_cast<size_t>(n);
  }
  return true;
}

namespace {

// Calls unit(u) for each UTF-16 code unit of s, characters above U+FFFF as
// surrogate pairs.
template <class F>
void eachUTF16Unit(std::string_view s, F unit) {
  eachRune(s, [&](utf8proc_int32_t cp) {
    if (cp >= 0x10000) {
      cp -= 0x10000;
      unit(static_cast<char16_t>(0xD800 + (cp >> 10)));
      unit(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      unit(static_cast<char16_t>(cp));
    }
  });
}

// The UTF-8 of the n UTF-16 units at(0) ... at(n-1), an unpaired surrogate
// as U+FFFD. The room reserved is never outgrown (3 bytes at most per unit,
// plus extra), so no reallocation leaves a copy of a secret text behind.
template <class At>
std::string fromUTF16Units(size_t n, At at, size_t extra) {
  std::string out;
  out.reserve(n * 3 + extra);
  for (size_t i = 0; i < n; ++i) {
    char32_t c = at(i);
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && at(i + 1) >= 0xDC00 && at(i + 1) < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (at(i + 1) - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    append(out, static_cast<utf8proc_int32_t>(c));
  }
  return out;
}

}  // namespace

// Each UTF-8 byte gives at most one UTF-16 unit, so the room reserved below
// is never outgrown either.
std::u16string ToUTF16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  eachUTF16Unit(s, [&](char16_t u) { out += u; });
  return out;
}

std::string FromUTF16(std::u16string_view s) {
  return fromUTF16Units(s.size(), [&](size_t i) { return s[i]; }, 0);
}

std::string ToUTF16LE(std::string_view s) {
  std::string out;
  out.reserve(s.size() * 2);
  eachUTF16Unit(s, [&](char16_t u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  });
  return out;
}

std::string FromUTF16LE(std::string_view b) {
  auto at = [&](size_t i) {
    return static_cast<char16_t>(static_cast<unsigned char>(b[2 * i]) |
                                 (static_cast<unsigned char>(b[2 * i + 1]) << 8));
  };
  std::string out = fromUTF16Units(b.size() / 2, at, 3);
  if (b.size() % 2) append(out, 0xFFFD);
  return out;
}

std::string_view CutBytes(std::string_view s, size_t max_bytes) {
  if (s.size() <= max_bytes) return s;
  size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return s.substr(0, end);
}

std::string_view CutRunes(std::string_view s, size_t n) {
  size_t i = 0, seen = 0;
  while (i < s.size() && seen < n) {
    utf8proc_int32_t cp;
    auto k = utf8proc_iterate(bytes(s) + i, static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
    i += k <= 0 ? 1 : static_cast<size_t>(k);
    ++seen;
  }
  return s.substr(0, i);
}

}  // namespace tessaro::base
