#pragma once
// Console tables: a framed grid of texts with centred upper-case headers,
// wrapped cells and right-aligned numbers.

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "pkg/result/text.h"

namespace tessaro::result {

/// The width a column may take before its cells wrap, when none is given.
inline constexpr int kDefaultColumnWidth = 30;

/// The header text as the table shows it: underscores and dots (except a
/// dot between two digits) as blanks, trimmed, in upper case.
std::string HeaderTitle(std::string_view name);

/// The table as text, every line ended by a line feed: a border, the
/// header row and a line under it (left out when there is no header), the
/// rows, and a closing border. Each column is as wide as its widest text,
/// counted in display columns, up to width (0 for kDefaultColumnWidth);
/// line breaks in a cell become blanks and a longer text wraps at blanks
/// onto further lines (a longer word widens the column). Headers are
/// centred, numbers (-1,234.5) right-aligned, other texts left-aligned.
/// Rows shorter than the header get empty cells. No columns give no text.
std::string FormatTable(const std::vector<std::string>& header, const std::vector<TextRow>& rows, int width);

/// Prints FormatTable on standard output; fails only when standard output
/// cannot be written.
base::Error ArrayToConsole(const std::vector<std::string>& header, const std::vector<TextRow>& rows, int width);

}  // namespace tessaro::result
