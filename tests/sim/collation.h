#pragma once
// How the simulated instance's collation compares names, read from the
// flags its name spells (Latin1_General_100_CI_AS_KS_WS, SQL_..._CP1_CS_AS,
// ..._BIN2). Every collation ignores trailing blanks. A binary one
// compares the rest as written. Any other compares characters in their
// canonical decomposition and takes as one:
// - upper and lower case, unless "_CS";
// - letters with and without accents, and with and without characters of
//   no weight (zero-width spaces, soft hyphens), only under "_AI";
// - hiragana and katakana, unless "_KS";
// - full-width and half-width forms and the plain ones, unless "_WS";
// - ß, æ, œ and þ and the two letters each stands for.

#include <string>
#include <string_view>

namespace tessaro::sim {

/// The name comparison of one collation.
class Collation {
 public:
  enum class Accents { Sensitive, Insensitive };

  explicit Collation(Accents accents = Accents::Sensitive);

  /// The collation a property "collation" names; the default
  /// (SQL_Latin1_General_CP1_CI_AS) when it names none.
  static Collation Named(std::string_view name);

  /// The form two names equal under the collation share.
  std::string Key(std::string_view name) const;
  /// True when a and b are equal under the collation.
  bool Same(std::string_view a, std::string_view b) const { return Key(a) == Key(b); }
  bool AccentInsensitive() const { return !binary_ && !accents_; }
  /// A text that differs between collations that compare names
  /// differently (what a cache of keys is kept per).
  std::string Kind() const;

 private:
  bool binary_ = false;
  bool case_ = false;     // upper and lower case differ
  bool accents_ = true;   // accented and plain letters differ
  bool kana_ = false;     // hiragana and katakana differ
  bool width_ = false;    // full-width, half-width and plain forms differ
};

}  // namespace tessaro::sim
