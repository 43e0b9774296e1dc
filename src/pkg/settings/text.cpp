/*
 * Parses two hand-read settings formats into Values. Both split the text with lines, skip blank
 * and comment lines, lower-case each key and let a later duplicate key overwrite an earlier one.
 * The properties reader joins continued lines into one logical line and decodes backslash escapes
 * through propertiesEscape, accepting any input. The dotenv reader handles an "export " prefix,
 * quoted values and trailing comments, and stops at the first bad line with its 1-based number.
 */
#include "pkg/settings/text.h"

#include <vector>

#include "base/format.h"
#include "base/utf8.h"

namespace tessaro::settings {
namespace {

// Splits on '\n' and drops one trailing '\r' per line, so CRLF text reads like LF text. "a\n\nb"
// gives three lines with an empty middle one, and a final newline adds no empty last line.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\f'; }

std::string_view trimLeft(std::string_view s) {
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  return s;
}

// Only an odd run of trailing backslashes continues the line: "a\" continues, while "a\\" ends in
// an escaped backslash and does not.
bool continues(std::string_view line) {
  size_t n = 0;
  while (n < line.size() && line[line.size() - 1 - n] == '\\') ++n;
  return n % 2 == 1;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void appendRune(std::string& out, char32_t r) {
  if (r < 0x80) {
    out.push_back(static_cast<char>(r));
  } else if (r < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (r >> 6)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (r >> 12)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  }
}

// Reads one properties escape after the backslash at s[i]; returns the
// index after it.
size_t propertiesEscape(std::string_view s, size_t i, std::string& out) {
  // A backslash at the very end appends nothing and is skipped.
  if (i + 1 >= s.size()) return i + 1;
  char c = s[i + 1];
  switch (c) {
    case 't': out.push_back('\t'); return i + 2;
    case 'n': out.push_back('\n'); return i + 2;
    case 'r': out.push_back('\r'); return i + 2;
    case 'f': out.push_back('\f'); return i + 2;
    case 'u': {
      char32_t r = 0;
      size_t j = i + 2;
      for (; j < s.size() && j < i + 6 && hexDigit(s[j]) >= 0; ++j) r = r * 16 + static_cast<char32_t>(hexDigit(s[j]));
      if (j != i + 6) break;
      appendRune(out, r);
      return j;
    }
    default: break;
  }
  out.push_back(c);
  return i + 2;
}

}  // namespace

base::Result<Values> ReadProperties(std::string_view text) {
  Values out;
  std::vector<std::string_view> all = lines(text);
  for (size_t n = 0; n < all.size(); ++n) {
    std::string_view first = trimLeft(all[n]);
    // Comment lines are skipped before joining, so a comment ending in a backslash never swallows
    // the next line.
    if (first.empty() || first[0] == '#' || first[0] == '!') continue;
    // Join continued lines, each continuation without its leading blanks.
    std::string logical(first);
    while (continues(logical) && n + 1 < all.size()) {
      logical.pop_back();
      logical += trimLeft(all[++n]);
    }
    // A continuation on the last line has nothing to join, so its dangling backslash is dropped.
    if (continues(logical)) logical.pop_back();

    std::string key, value;
    size_t i = 0;
    while (i < logical.size() && logical[i] != '=' && logical[i] != ':' && !blank(logical[i])) {
      if (logical[i] == '\\') i = propertiesEscape(logical, i, key);
      else key.push_back(logical[i++]);
    }
    while (i < logical.size() && blank(logical[i])) ++i;
    // Only one separator is eaten: "a==b" gives the value "=b", and "a b", with only a blank,
    // gives "b".
    if (i < logical.size() && (logical[i] == '=' || logical[i] == ':')) ++i;
    while (i < logical.size() && blank(logical[i])) ++i;
    while (i < logical.size()) {
      if (logical[i] == '\\') i = propertiesEscape(logical, i, value);
      else value.push_back(logical[i++]);
    }
    // A line such as "=x" stores its value under the empty key.
    out[base::Lower(key)] = value;
  }
  return out;
}

base::Result<Values> ReadDotenv(std::string_view text) {
  Values out;
  std::vector<std::string_view> all = lines(text);
  for (size_t n = 0; n < all.size(); ++n) {
    // n counts from zero, so n + 1 is the line number a user sees.
    auto fail = [&](std::string_view why) { return base::Fail(base::Errorf("line %d: %s", n + 1, why)); };
    std::string line = base::TrimSpace(all[n]);
    if (line.empty() || line[0] == '#') continue;
    // Only "export" followed by exactly one space is recognised as the prefix.
    if (line.starts_with("export ")) line = base::TrimSpace(std::string_view(line).substr(7));
    size_t eq = line.find('=');
    if (eq == std::string::npos) return fail("no = after the name");
    std::string key = base::TrimSpace(std::string_view(line).substr(0, eq));
    if (key.empty()) return fail("no name before the =");
    std::string_view raw = trimLeft(std::string_view(line).substr(eq + 1));
    std::string value;
    if (!raw.empty() && (raw[0] == '"' || raw[0] == '\'')) {
      char quote = raw[0];
      size_t i = 1;
      bool closed = false;
      for (; i < raw.size(); ++i) {
        char c = raw[i];
        if (c == quote) {
          closed = true;
          break;
        }
        if (quote == '"' && c == '\\' && i + 1 < raw.size()) {
          char e = raw[++i];
          // In double quotes \n, \r and \t are decoded and any other escaped character is kept as
          // itself, which covers \" and \\.
          value.push_back(e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e);
        } else {
          value.push_back(c);
        }
      }
      if (!closed) return fail("the quoted value is not closed");
      // After the closing quote only blanks or a '#' comment may follow.
      std::string_view rest = trimLeft(raw.substr(i + 1));
      if (!rest.empty() && rest[0] != '#') return fail("text after the quoted value");
    } else {
      // An unquoted value's comment needs a space before '#': "a#b" stays "a#b", while "a #b"
      // gives "a". When there is no comment, npos keeps the whole text.
      size_t hash = raw.find(" #");
      value = base::TrimSpace(raw.substr(0, hash));
    }
    out[base::Lower(key)] = value;
  }
  return out;
}

}  // namespace tessaro::settings
