#pragma once
// Writing names and values into T-SQL text: every statement built from
// configuration or server values puts identifiers through QuoteName and
// text literals through QuoteString or QuoteUnicode, so that any text
// becomes exactly one identifier or one literal. A value for an nvarchar or
// sysname parameter goes through QuoteUnicode: the server converts a plain
// literal to its code page, turning what it cannot map into '?' or a
// look-alike. QuoteString is for varchar parameters whose values are ASCII
// by construction.

#include <string>
#include <string_view>

#include "base/error.h"
#include "conhelm/enclose.h"

namespace tessaro::ormo {

/// A text given to a quoting function holds a NUL character. The client
/// would end the batch at it, so such a text is refused; the message never
/// repeats the text, which may be a secret.
inline const base::Error& ErrNULInText = conhelm::ErrNULInText;

/// "[" + name with every "]" doubled + "]"; fails wrapped "quotename" with
/// ErrNULInText.
base::Result<std::string> QuoteName(std::string_view name);

/// "'" + text with every "'" doubled + "'"; fails wrapped "quotestring" with
/// ErrNULInText.
base::Result<std::string> QuoteString(std::string_view text);

/// "N'" + text with every "'" doubled + "'"; fails wrapped "quoteunicode"
/// with ErrNULInText.
base::Result<std::string> QuoteUnicode(std::string_view text);

/// "ON" for true, "OFF" for false.
std::string BoolToOnOff(bool on);

}  // namespace tessaro::ormo
