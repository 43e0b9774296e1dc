#include "ormo/sysdb.h"

#include "base/utf8.h"

namespace tessaro::ormo {

bool IsSystemDatabase(std::string_view name) {
  for (std::string_view db : SystemDatabases) {
    if (base::EqualFold(db, name)) return true;
  }
  return false;
}

}  // namespace tessaro::ormo
