#pragma once
// Byte encodings as text: hexadecimal and standard Base64 (RFC 4648, with
// "+", "/" and "=" padding).

#include <string>
#include <string_view>

#include "base/error.h"

namespace tessaro::base {

/// The bytes in lower-case hexadecimal.
std::string HexEncode(std::string_view bytes);

/// The bytes of a hexadecimal text (digits of either case). Fails with
/// "invalid byte: U+0067 'g'" for a non-digit and "odd length hex string".
Result<std::string> HexDecode(std::string_view text);

/// The bytes in padded standard Base64.
std::string Base64Encode(std::string_view bytes);

/// The bytes of a padded standard Base64 text; line breaks are skipped.
/// Fails with "illegal base64 data at input byte N".
Result<std::string> Base64Decode(std::string_view text);

}  // namespace tessaro::base
