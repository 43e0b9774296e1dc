#include "sim/collation.h"

#include "base/utf8.h"

namespace tessaro::sim {

Collation Collation::Named(std::string_view name) {
  return Collation(base::Fold(name).find("_ci_ai") != std::string::npos ? Accents::Insensitive : Accents::Sensitive);
}

std::string Collation::Key(std::string_view name) const {
  // The loose fold is what the most permissive collation compares; the
  // default one keeps accents, width and kana type apart.
  if (AccentInsensitive()) return base::LooseFold(name);
  std::string folded = base::Fold(name), out;
  out.reserve(folded.size());
  for (size_t i = 0; i < folded.size(); ++i) {
    std::string_view rest = std::string_view(folded).substr(i);
    if (rest.starts_with("\u00df")) out += "ss";
    else if (rest.starts_with("\u00e6")) out += "ae";
    else if (rest.starts_with("\u0153")) out += "oe";
    else if (rest.starts_with("\u00fe")) out += "th";
    else {
      out += folded[i];
      continue;
    }
    ++i;  // each of the four is two bytes long
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace tessaro::sim
