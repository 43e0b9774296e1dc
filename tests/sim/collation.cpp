#include "sim/collation.h"

#include "base/utf8.h"

namespace tessaro::sim {

Collation Collation::Named(std::string_view name) {
  return Collation(base::Fold(name).find("_ci_ai") != std::string::npos ? Accents::Insensitive : Accents::Sensitive);
}

std::string Collation::Key(std::string_view name) const {
  // The loose fold is what the most permissive collation compares; the
  // default one keeps accents, width and kana type apart.
  return base::CollationFold(name, AccentInsensitive() ? "Latin1_General_CI_AI" : "Latin1_General_CI_AS");
}

}  // namespace tessaro::sim
