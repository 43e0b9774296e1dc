/*
 * Splits a trimmed name at every dot and keeps the last three parts, counted from the end.
 */
#include "ormo/tsql/parsename.h"

#include <vector>

#include "base/utf8.h"

namespace tessaro::ormo::tsql {

ObjectName ParseName(std::string_view name) {
  std::string trimmed = base::TrimSpace(name);
  if (trimmed.empty()) return {};
  std::vector<std::string> parts(1);
  for (char c : trimmed) {
    if (c == '.') {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  // Counted from the end: "a.b" gives object b, schema a and an empty database.
  auto from_end = [&](size_t i) { return i < parts.size() ? parts[parts.size() - 1 - i] : std::string(); };
  return {.database = from_end(2), .schema = from_end(1), .object = from_end(0)};
}

}  // namespace tessaro::ormo::tsql
