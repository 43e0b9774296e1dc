/*
 * Builds "op path: reason" from an errno value; ENOENT wraps base::ErrNotExist instead, so callers
 * can test for a missing file.
 */
#include "pkg/audit/oserror.h"

#include <cerrno>
#include <cstring>

#include "base/file.h"
#include "base/format.h"

namespace tessaro::audit {

base::Error osError(std::string_view op, const std::string& path, int err) {
  if (err == ENOENT) return base::Wrap(base::Sprintf("%s %s", op, path), base::ErrNotExist);
  return base::Errorf("%s %s: %s", op, path, std::strerror(err));
}

}  // namespace tessaro::audit
