#pragma once
// Random identifiers: texts drawn uniformly from a character set with the
// cryptographic random source.

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tessaro::homeless {

/// The lower-case letters and the digits.
inline constexpr std::string_view kAlphanumeric = "abcdefghijklmnopqrstuvwxyz0123456789";

/// n characters, each drawn independently and uniformly from the bytes of
/// charset (a fixed, non-empty set of single-byte characters). Draws that
/// would favour some characters are thrown away and drawn again, so there
/// is no modulo bias. A failure of the random source is wrapped
/// "random.draw".
base::Result<std::string> RandomStringWithCharset(size_t n, std::string_view charset);

/// n characters of kAlphanumeric.
base::Result<std::string> RandomString(size_t n);

}  // namespace tessaro::homeless
