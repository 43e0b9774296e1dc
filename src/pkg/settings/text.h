#pragma once
// The two settings formats read by hand: Java-style properties and dotenv.

#include <string_view>

#include "base/error.h"
#include "pkg/settings/settings.h"

namespace tessaro::settings {

/// Properties: "key = value", "key: value" or "key value" lines; "#" and
/// "!" start comment lines; a line ending in an odd number of backslashes
/// continues on the next; \t \n \r \f \uXXXX and \<char> escapes. Never
/// fails.
base::Result<Values> ReadProperties(std::string_view text);

/// Dotenv: "KEY=value" lines, optionally after "export "; "#" starts a
/// comment line, or a comment after an unquoted value and a blank; values
/// in single quotes are literal, in double quotes take the escapes \n,
/// \r, \t, \" and a doubled backslash. A line without "=" or with an
/// unclosed quote fails naming the line.
base::Result<Values> ReadDotenv(std::string_view text);

}  // namespace tessaro::settings
