#pragma once
// Text from outside (a server, a file) made safe to show on a terminal:
// control characters written as escapes, so that none can move the
// cursor, recolour, retitle or clear the screen, or start a line of its
// own; and the invisible characters that reorder or hide text written as
// escapes too, so that what is shown reads as what is stored.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace tessaro::base {

/// Whether line ends stay as they are.
enum class KeepLines { no, yes };

/// text with each C0 control character but the tab, and DEL, written as
/// \xNN (ESC is \x1b), and as \uNNNN (\UNNNNNNNN above U+FFFF) each other
/// control, format or default-ignorable character: the C1 controls, the
/// bidirectional marks, embeddings, overrides and isolates, the zero-width
/// characters, the soft hyphen, the combining grapheme joiner, variation
/// selectors, tag characters, the line and paragraph separators, the byte
/// order mark and the rest of Unicode's Cf and Default_Ignorable_Code_Point.
/// A run of backslashes is doubled where it would otherwise read, with what
/// follows it, as one of these escapes (before \xNN, \uNNNN or \UNNNNNNNN
/// typed as text, or before an escaped character), so that a typed "\u202e"
/// and a real U+202E are shown apart; every other backslash, as in
/// SIMHOST\SIM1, stays single. With KeepLines::yes a line feed, and a
/// carriage return just before one, stay raw. Invalid UTF-8 is unchanged.
/// For what is shown only: files keep the text as it is.
std::string Visible(std::string_view text, KeepLines keep = KeepLines::no);

/// Whether c is shown as an escape wherever text is shown: a control, a
/// format character (Cf), a line or paragraph separator, or a character
/// that is ignored by default (Default_Ignorable_Code_Point, reserved code
/// points included). False for ASCII but the controls and DEL.
bool Hidden(char32_t c);

/// text as Visible(text) shows it, but for the line feeds at the byte
/// offsets lineFeeds (ascending), and a carriage return just before one,
/// which stay raw: the line breaks a message writes of its own, while
/// those inside the names and values it holds are escaped.
std::string Visible(std::string_view text, std::span<const size_t> lineFeeds);

}  // namespace tessaro::base
