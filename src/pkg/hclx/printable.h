#pragma once
// Short one-line forms of texts for messages.

#include <cstddef>
#include <string>
#include <string_view>

namespace tessaro::hclx {

/// The text on one line: every run of tabs, line feeds, form feeds,
/// carriage returns and blanks becomes one blank, and the ends are trimmed.
/// When the result is n bytes or longer it is cut to at most n bytes, at a
/// character boundary so no UTF-8 sequence is split, and "..." is appended
/// (a text of exactly n bytes gets "..." too).
std::string PrintableString(std::string_view text, size_t n);

}  // namespace tessaro::hclx
