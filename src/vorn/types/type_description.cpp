/*
 * Turns one name a reading holds into a list of names, giving an empty list for an empty name.
 */
#include "vorn/types/type_description.h"

namespace tessaro::vorn {

std::vector<std::string> NamesOf(const std::string& name) {
  if (name.empty()) return {};
  return {name};
}

// An absent name is treated as empty, so it also yields no names.
std::vector<std::string> NamesOf(const std::optional<std::string>& name) { return NamesOf(name.value_or("")); }

}  // namespace tessaro::vorn
