#pragma once
// Percent-encoding of the parts of a URL, with the rules of RFC 3986 as
// each part allows its reserved characters.

#include <string>
#include <string_view>

namespace tessaro::base {

/// The part of a URL a text is written into.
enum class URLPart {
  query,     // a key or value of a form query: all but letters, digits and -_.~ escaped, blank as "+"
  path,      // a whole path: reserved characters other than "?" stay, "/" included
  userinfo,  // a user name or password: "@", "/", "?" and ":" escaped besides the unsafe rest
  host,      // a host name: sub-delimiters, ":" and brackets stay
};

/// s percent-encoded (%XX, upper-case hex) for the given part of a URL.
std::string URLEscape(std::string_view s, URLPart part);

}  // namespace tessaro::base
