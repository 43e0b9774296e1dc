#pragma once
// Wrapping a text between delimiters with its closing delimiter doubled:
// the form of a T-SQL identifier ([a]]b]), a T-SQL literal ('it''s') and an
// ODBC keyword value ({a}}b}).

#include <string>
#include <string_view>

#include "base/error.h"

namespace tessaro::conhelm {

/// A text given to a quoting function holds a NUL character. A client ends
/// the text at it, so such a text is refused; the message never repeats the
/// text, which may be a secret.
extern const base::Error ErrNULInText;

/// open + text with every close doubled + close. The result is built in
/// one buffer reserved at its full size, so that no shorter copy of a
/// secret is left behind in freed memory. Fails with ErrNULInText when the
/// text holds NUL.
base::Result<std::string> Enclose(std::string_view open, std::string_view text, char close);

}  // namespace tessaro::conhelm
