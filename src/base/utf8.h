#pragma once
// UTF-8 helpers on utf8proc: normalisation, case, comparison without regard
// to case, the names nearest to a word, trimming, display width, UTF-16
// conversion and cutting texts.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tessaro::base {

/// The text in Unicode normalisation form C; invalid bytes become U+FFFD.
std::string NFC(std::string_view s);

/// Unicode simple lower and upper case of every character.
std::string Lower(std::string_view s);
std::string Upper(std::string_view s);

/// Simple case folding of every character: the form names compare in.
std::string Fold(std::string_view s);

/// True when a and b are equal without regard to case (simple folding).
bool EqualFold(std::string_view a, std::string_view b);

/// The form in which the most permissive collation compares a name: full
/// case folding, compatibility decomposition (full-width and half-width
/// forms as the plain ones), every mark stripped (accents), default
/// ignorable characters dropped, hiragana as katakana, the letters Windows
/// collations expand as two (æ ae, œ oe, þ th; ß ss by the folding) and
/// the dotless i as i, and trailing blanks dropped. Texts that any collation of the server may take as equal
/// (ignoring case, accents, width or kana type) have the same loose fold;
/// texts with different ones are equal under none. Invalid bytes count as
/// U+FFFD.
std::string LooseFold(std::string_view s);

/// The form in which a server of that collation (its name, such as
/// "Latin1_General_CI_AS") compares a name: texts with the same form are
/// one name to it. Trailing blanks never count; a binary collation
/// ("_BIN", "_BIN2") compares the rest as written. Any other compares the
/// canonical decomposition, takes the letters Windows collations expand as
/// two (ß ss, æ ae, œ oe, þ th) as those two, and ignores case unless
/// "_CS", accents and characters of no weight only under "_AI",
/// kana type (hiragana, katakana) unless "_KS" and width (full-width,
/// half-width forms) unless "_WS". An empty name is the default collation,
/// which ignores case, kana type and width and keeps accents.
std::string CollationFold(std::string_view s, std::string_view collation);

/// True when a server of that collation takes a and b as one name (their
/// CollationFold is the same): how a value naming an object is compared
/// with the name the server gives back.
bool CollationEqual(std::string_view a, std::string_view b, std::string_view collation);

/// True for Unicode white space (the characters TrimSpace removes).
bool IsSpace(char32_t c);

/// The text without leading and trailing Unicode white space.
std::string TrimSpace(std::string_view s);

/// The number of terminal columns the text takes (wide characters count 2).
int DisplayWidth(std::string_view s);

/// The number of characters (code points) of valid UTF-8; an invalid byte
/// counts as one.
size_t RuneCount(std::string_view s);

/// True when s is valid UTF-8.
bool ValidUTF8(std::string_view s);

/// s with each invalid byte replaced by U+FFFD.
std::string ToValidUTF8(std::string_view s);

/// UTF-8 to UTF-16; invalid bytes become U+FFFD.
std::u16string ToUTF16(std::string_view s);

/// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string FromUTF16(std::u16string_view s);

/// UTF-8 to UTF-16LE bytes, and back (an odd last byte becomes U+FFFD).
std::string ToUTF16LE(std::string_view s);
std::string FromUTF16LE(std::string_view bytes);

/// The longest prefix of s of at most max_bytes bytes that ends on a
/// character boundary.
std::string_view CutBytes(std::string_view s, size_t max_bytes);

/// The first n characters of s.
std::string_view CutRunes(std::string_view s, size_t n);

}  // namespace tessaro::base
