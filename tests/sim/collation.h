#pragma once
// How the simulated instance's collation compares names: as the program's
// base::CollationFold reads the collation's name. Every collation ignores
// trailing blanks; a "_CS" one keeps case and a "_BIN" one compares as
// written; an "_AI" one ignores accents, width and kana type; the others
// ignore case and take ß, æ, œ and þ as the two letters they stand for.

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
  bool AccentInsensitive() const;

 private:
  std::string name_;  // the collation's name, as base::CollationFold reads it
};

}  // namespace tessaro::sim
