/*
 * Checks a name against each system database, comparing as the given collation does.
 */
#include "ormo/sysdb.h"

#include "base/utf8.h"

namespace tessaro::ormo {

bool IsSystemDatabase(std::string_view name, std::string_view collation) {
  for (std::string_view db : SystemDatabases) {
    if (base::CollationEqual(db, name, collation)) return true;
  }
  return false;
}

}  // namespace tessaro::ormo
