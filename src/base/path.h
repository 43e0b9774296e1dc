#pragma once
// Lexical path helpers with '/' separators; nothing here touches the disk
// (AbsolutePath only reads the working folder).

#include <string>
#include <string_view>

namespace tessaro::base {

/// The shortest equivalent path: repeated separators collapse, "." goes,
/// ".." removes the element before it (kept at the start of a relative
/// path, dropped at the root), no trailing separator; "" becomes ".".
std::string CleanPath(std::string_view p);

/// The cleaned join of a and b ("" parts are skipped).
std::string JoinPath(std::string_view a, std::string_view b);

/// All but the last element, cleaned ("." when there is none).
std::string Dir(std::string_view p);

/// The last element ("." for an empty path, "/" for the root).
std::string Base(std::string_view p);

/// p cleaned, from the working folder when relative: how a message shows
/// the folder it looked for. p alone, cleaned, when the working folder
/// cannot be read.
std::string AbsolutePath(std::string_view p);

/// True when p, cleaned and relative, does not climb out of its root.
bool IsLocalPath(std::string_view p);

}  // namespace tessaro::base
