#pragma once
// How the simulated instance's collation compares names. Every collation
// ignores trailing blanks and takes the letters a Windows collation expands
// (ß, æ, œ, þ) as the two they stand for; the default one ignores case
// besides, a "_CI_AI" one accents, width and kana type too.

#include <string>
#include <string_view>

namespace tessaro::sim {

/// The name comparison of one collation.
class Collation {
 public:
  enum class Accents { Sensitive, Insensitive };

  explicit Collation(Accents accents = Accents::Sensitive) : accents_(accents) {}

  /// The collation a property "collation" names: accent insensitive when
  /// it holds "_CI_AI" (any case), else the default.
  static Collation Named(std::string_view name);

  /// The form two names equal under the collation share.
  std::string Key(std::string_view name) const;
  /// True when a and b are equal under the collation.
  bool Same(std::string_view a, std::string_view b) const { return Key(a) == Key(b); }
  bool AccentInsensitive() const { return accents_ == Accents::Insensitive; }

 private:
  Accents accents_;
};

}  // namespace tessaro::sim
