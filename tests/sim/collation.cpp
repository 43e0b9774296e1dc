#include "sim/collation.h"

#include "base/utf8.h"

namespace tessaro::sim {
namespace {

// What an instance whose state names no collation runs with.
constexpr std::string_view kDefault = "SQL_Latin1_General_CP1_CI_AS";

}  // namespace

Collation::Collation(Accents accents)
    : name_(accents == Accents::Insensitive ? "Latin1_General_CI_AI" : std::string(kDefault)) {}

Collation Collation::Named(std::string_view name) {
  Collation c;
  if (!name.empty()) c.name_ = std::string(name);
  return c;
}

std::string Collation::Key(std::string_view name) const { return base::CollationFold(name, name_); }

bool Collation::AccentInsensitive() const { return base::Fold(name_).find("_ai") != std::string::npos; }

}  // namespace tessaro::sim
