#pragma once
// Text from outside (a server, a file) made safe to show on a terminal:
// control characters written as escapes, so that none can move the
// cursor, recolour, retitle or clear the screen, or start a line of its
// own.

#include <string>
#include <string_view>

namespace tessaro::base {

/// Whether line ends stay as they are.
enum class KeepLines { no, yes };

/// text with each C0 control character but the tab, and DEL, written as
/// \xNN (ESC is \x1b), and each C1 control (U+0080 to U+009F) as \uNNNN.
/// With KeepLines::yes a line feed, and a carriage return just before
/// one, stay raw. Everything else, invalid UTF-8 included, is unchanged.
std::string Visible(std::string_view text, KeepLines keep = KeepLines::no);

}  // namespace tessaro::base
