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

/// Where actual and desired first differ, as words to add after a message
/// that shows both in their PrintableString form with the length n: empty
/// when those forms already read apart (or the texts are equal), else
/// "; they first differ at byte 15: '...bo.load;\nEXEC db...' against
/// '...bo.load; EXEC db...'", a few characters of each around the place, raw
/// (the console escapes what it must). Letters that differ only in ASCII
/// case count as equal, as the texts are compared.
std::string FirstDifference(std::string_view actual, std::string_view desired, size_t n);

}  // namespace tessaro::hclx
