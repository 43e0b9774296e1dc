#pragma once
// Text from outside (a server, a file) made safe to show on a terminal:
// control characters written as escapes, so that none can move the
// cursor, recolour, retitle or clear the screen, or start a line of its
// own; and the invisible characters that reorder or hide text written as
// escapes too, so that what is shown reads as what is stored.

#include <string>
#include <string_view>

namespace tessaro::base {

/// Whether line ends stay as they are.
enum class KeepLines { no, yes };

/// text with each C0 control character but the tab, and DEL, written as
/// \xNN (ESC is \x1b), and as \uNNNN each C1 control (U+0080 to U+009F)
/// and each bidirectional or zero-width formatting character: U+061C,
/// U+200B to U+200F, U+2028 to U+202E, U+2060 to U+206F and U+FEFF. With
/// KeepLines::yes a line feed, and a carriage return just before one, stay
/// raw. Everything else, invalid UTF-8 included, is unchanged. For what is
/// shown only: files keep the text as it is.
std::string Visible(std::string_view text, KeepLines keep = KeepLines::no);

}  // namespace tessaro::base
