/*
 * Formats type-erased Arg operands in the manner of Go's printf. SprintfArgs scans the format and
 * parses flags, width and precision for each verb. It handles %v, %t, %q and %s on texts itself
 * and hands other verbs, with their full spec, to fmt's sprintf through printfOne, which adapts
 * the verb to the operand kind. Widths and text precision count UTF-8 characters rather than
 * bytes. FormatFloat gives the default form of floats, and Quote escapes text using utf8proc
 * decoding and character categories. Too few or too many operands show up inline in the output
 * rather than as errors.
 */
#include "base/format.h"

#include <fmt/printf.h>
#include <utf8proc.h>

#include <charconv>
#include <cmath>
#include <vector>

#include "base/visible.h"

namespace tessaro::base {
namespace {

// The %v form: a char prints as its number, and a float goes through FormatFloat.
std::string defaultForm(const Arg& a) {
  switch (a.kind()) {
    case Arg::Kind::Text: return std::string(a.text());
    case Arg::Kind::Int: return std::to_string(a.i());
    case Arg::Kind::Uint: return std::to_string(a.u());
    case Arg::Kind::Float: return FormatFloat(a.f());
    case Arg::Kind::Bool: return a.i() ? "true" : "false";
    case Arg::Kind::Char: return std::to_string(a.i());
  }
  return {};
}

// utf8proc_encode_char writes up to four bytes into buf and returns how many.
std::string encodeRune(std::int64_t cp) {
  utf8proc_uint8_t buf[4];
  auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(cp), buf);
  return std::string(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
}

// Applies fmt's printf to one conversion spec with a typed value.
std::string printfOne(const std::string& spec, char conv, const Arg& a) {
  // spec is the whole conversion such as "%-8.2x"; its last character is the verb, which is
  // rewritten in place so fmt applies the same flags, width and precision to a converted value.
  std::string s = spec;
  switch (a.kind()) {
    case Arg::Kind::Text:
      // A numeric verb on a text gives the bad-verb form, so %d of "ab" yields "%!d(string=ab)".
      // %x and %X are the exceptions: they print each byte as two hex digits.
      if (conv == 'd' || conv == 'x' || conv == 'X' || conv == 'f' || conv == 'g' || conv == 'e') {
        if (conv == 'x' || conv == 'X') {
          // Go prints the hex bytes of a text for %x.
          std::string hex;
          for (unsigned char c : a.text()) hex += fmt::sprintf(conv == 'x' ? "%02x" : "%02X", c);
          s.back() = 's';
          return fmt::sprintf(s, hex);
        }
        return "%!" + std::string(1, conv) + "(string=" + std::string(a.text()) + ")";
      }
      s.back() = 's';
      return fmt::sprintf(s, std::string(a.text()));
    case Arg::Kind::Bool:
      s.back() = 's';
      return fmt::sprintf(s, std::string(a.i() ? "true" : "false"));
    case Arg::Kind::Int:
    // %c prints the code point as UTF-8, ignoring width, and %u becomes %d because the value is
    // signed.
    case Arg::Kind::Char:
      if (conv == 's') return fmt::sprintf(s, defaultForm(a));
      if (conv == 'c') return encodeRune(a.i());
      if (conv == 'f' || conv == 'g' || conv == 'e') return fmt::sprintf(s, static_cast<double>(a.i()));
      if (conv == 'u') s.back() = 'd';
      return fmt::sprintf(s, static_cast<long long>(a.i()));
    case Arg::Kind::Uint:
      if (conv == 's') return fmt::sprintf(s, defaultForm(a));
      if (conv == 'f' || conv == 'g' || conv == 'e') return fmt::sprintf(s, static_cast<double>(a.u()));
      // %d becomes %u so that values above the signed range are not shown as negative.
      if (conv == 'd') s.back() = 'u';
      return fmt::sprintf(s, static_cast<unsigned long long>(a.u()));
    case Arg::Kind::Float:
      if (conv == 's') return fmt::sprintf(s, defaultForm(a));
      if (conv == 'd') return "%!d(float64=" + defaultForm(a) + ")";
      return fmt::sprintf(s, a.f());
  }
  return {};
}

std::string padTo(std::string s, const std::string& flags, int width) {
  if (width <= 0) return s;
  // Width counts characters, like Go.
  int chars = 0;
  // Counts bytes that are not UTF-8 continuation bytes (10xxxxxx), so "é" counts as 1. Flag "-"
  // pads with blanks on the right; otherwise they go on the left.
  for (unsigned char c : s) chars += (c & 0xC0) != 0x80;
  if (chars >= width) return s;
  std::string pad(static_cast<size_t>(width - chars), ' ');
  return flags.find('-') != std::string::npos ? s + pad : pad + s;
}

// The first n characters of s (all of it when n < 0): precision on a text
// counts characters, not bytes.
std::string cutChars(std::string_view s, int n) {
  if (n < 0) return std::string(s);
  size_t i = 0;
  int seen = 0;
  while (i < s.size()) {
    // Stops at the lead byte of the character after the first n, so a multi-byte character is
    // never split: cutChars("héllo", 2) gives "hé".
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (seen == n) break;
      ++seen;
    }
    ++i;
  }
  return std::string(s.substr(0, i));
}

}  // namespace

std::string FormatFloat(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, r.ptr);
  // Go's %v uses %g with the shortest precision: exponent form when the
  // exponent is < -4 or >= 21.
  int exp10 = v == 0 ? 0 : static_cast<int>(std::floor(std::log10(std::fabs(v))));
  if (exp10 < -4 || exp10 >= 21) {
    auto e = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    s.assign(buf, e.ptr);
    auto pos = s.find('e');
    if (pos != std::string::npos) {
      std::string mant = s.substr(0, pos), ex = s.substr(pos + 1);
      char sign = ex[0] == '-' ? '-' : '+';
      if (ex[0] == '-' || ex[0] == '+') ex.erase(0, 1);
      while (ex.size() > 1 && ex[0] == '0') ex.erase(0, 1);
      if (ex.size() < 2) ex = "0" + ex;
      s = mant + "e" + sign + ex;
    }
    return s;
  }
  // Fixed form keeps the shortest digits, so 100000 prints as "100000".
  auto f = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, f.ptr);
}

std::string Quote(std::string_view s) {
  std::string out = "\"";
  size_t i = 0;
  while (i < s.size()) {
    utf8proc_int32_t cp;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                              static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
    // An invalid UTF-8 sequence is escaped one byte at a time, and scanning resumes at the next
    // byte.
    if (n <= 0) {
      out += fmt::sprintf("\\x%02x", static_cast<unsigned char>(s[i]));
      ++i;
      continue;
    }
    i += static_cast<size_t>(n);
    switch (cp) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\a': out += "\\a"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\v': out += "\\v"; continue;
      default: break;
    }
    auto cat = utf8proc_category(cp);
    bool printable = !Hidden(static_cast<char32_t>(cp)) &&
                     !(cat == UTF8PROC_CATEGORY_CS || cat == UTF8PROC_CATEGORY_CO || cat == UTF8PROC_CATEGORY_CN ||
                       (cat == UTF8PROC_CATEGORY_ZS && cp != ' '));
    if (printable) {
      out += encodeRune(cp);
    } else if (cp < 0x80) {
      out += fmt::sprintf("\\x%02x", cp);
    } else if (cp < 0x10000) {
      out += fmt::sprintf("\\u%04x", cp);
    } else {
      out += fmt::sprintf("\\U%08x", cp);
    }
  }
  out += '"';
  return out;
}

std::string SprintfArgs(std::string_view format, std::initializer_list<Arg> args,
                        std::vector<size_t>* formatLineFeeds) {
  std::string out;
  auto it = args.begin();
  size_t i = 0;
  while (i < format.size()) {
    char c = format[i];
    if (c != '%') {
      // The offset is taken before appending, so it points at the line feed itself.
      if (c == '\n' && formatLineFeeds) formatLineFeeds->push_back(out.size());
      out += c;
      ++i;
      continue;
    }
    size_t start = i++;
    if (i < format.size() && format[i] == '%') {
      out += '%';
      ++i;
      continue;
    }
    std::string flags;
    while (i < format.size() && std::string_view("-+# 0").find(format[i]) != std::string_view::npos)
      flags += format[i++];
    int width = 0;
    while (i < format.size() && format[i] >= '0' && format[i] <= '9') width = width * 10 + (format[i++] - '0');
    int precision = -1;
    if (i < format.size() && format[i] == '.') {
      ++i;
      precision = 0;
      while (i < format.size() && format[i] >= '0' && format[i] <= '9') precision = precision * 10 + (format[i++] - '0');
    }
    // A spec cut off by the end of the format prints "%!(NOVERB)" and stops; any operands left
    // then show as EXTRA.
    if (i >= format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    char conv = format[i++];
    std::string spec(format.substr(start, i - start));
    // The verb prints as missing and scanning goes on, so later verbs also report missing.
    if (it == args.end()) {
      out += "%!" + std::string(1, conv) + "(MISSING)";
      continue;
    }
    const Arg& a = *it++;
    switch (conv) {
      case 'v':
        out += padTo(defaultForm(a), flags, width);
        break;
      case 't':
        if (a.kind() == Arg::Kind::Bool) {
          out += padTo(defaultForm(a), flags, width);
        } else {
          out += "%!t(" + defaultForm(a) + ")";
        }
        break;
      case 'q':
        if (a.kind() == Arg::Kind::Char || a.kind() == Arg::Kind::Int) {
          std::string r = encodeRune(a.i());
          // A number under %q is quoted as a character in single quotes, using Quote's escapes
          // with its double quotes stripped; a lone single quote becomes '\''.
          out += padTo(r == "'" ? "'\\''" : "'" + Quote(r).substr(1, Quote(r).size() - 2) + "'", flags, width);
        } else {
          out += padTo(Quote(defaultForm(a)), flags, width);
        }
        break;
      case 's':
        // Handled here so that width and precision count characters; other kinds go to printfOne.
        if (a.kind() == Arg::Kind::Text) {
          out += padTo(cutChars(a.text(), precision), flags, width);
        } else {
          out += printfOne(spec, conv, a);
        }
        break;
      default:
        out += printfOne(spec, conv, a);
        break;
    }
  }
  // Unused operands are listed in their default forms: Sprintf("%d", 1, 2) gives "1%!(EXTRA 2)".
  if (it != args.end()) {
    out += "%!(EXTRA ";
    bool first = true;
    for (; it != args.end(); ++it) {
      if (!first) out += ", ";
      first = false;
      out += defaultForm(*it);
    }
    out += ")";
  }
  return out;
}

std::string SprintArgs(std::initializer_list<Arg> args) {
  std::string out;
  bool prevText = true;
  bool first = true;
  for (const Arg& a : args) {
    // An error counts as non-text, so a blank goes between an error and a number but never next to
    // plain text: Sprint(1, 2, "a", 3) gives "1 2a3".
    bool isText = a.kind() == Arg::Kind::Text && !a.is_error();
    if (!first && !isText && !prevText) out += ' ';
    out += defaultForm(a);
    prevText = isText;
    first = false;
  }
  return out;
}

std::string Comma(std::int64_t n) {
  bool neg = n < 0;
  // Negating through uint64 also handles the lowest int64, whose negation as int64 would overflow.
  std::uint64_t u = neg ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  std::string digits = std::to_string(u);
  std::string out;
  int count = 0;
  for (auto p = digits.rbegin(); p != digits.rend(); ++p) {
    // Digits are taken from the right with a comma before each further group of three; the result
    // is built reversed and turned around at the end.
    if (count && count % 3 == 0) out += ',';
    out += *p;
    ++count;
  }
  if (neg) out += '-';
  return std::string(out.rbegin(), out.rend());
}

}  // namespace tessaro::base
