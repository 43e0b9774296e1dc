#include "base/url.h"

namespace tessaro::base {

namespace {

bool Alnum(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool In(unsigned char c, std::string_view set) { return set.find(static_cast<char>(c)) != std::string_view::npos; }

bool ShouldEscape(unsigned char c, URLPart part) {
  if (Alnum(c) || In(c, "-_.~")) return false;
  // Sub-delimiters a host name may hold, with ":" for the port and the
  // brackets of an address literal.
  if (part == URLPart::host && In(c, "!$&'()*+,;=:[]<>\"")) return false;
  if (In(c, "$&+,/:;=?@")) {  // reserved: each part allows some of them
    switch (part) {
      case URLPart::path:
        return c == '?';
      case URLPart::userinfo:
        return In(c, "@/?:");
      case URLPart::query:
      case URLPart::host:
        return true;
    }
  }
  return true;
}

}  // namespace

std::string URLEscape(std::string_view s, URLPart part) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size() * 3);  // every byte escaped: no regrowth leaves a copy behind
  for (unsigned char c : s) {
    if (!ShouldEscape(c, part)) {
      out += static_cast<char>(c);
    } else if (c == ' ' && part == URLPart::query) {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace tessaro::base
