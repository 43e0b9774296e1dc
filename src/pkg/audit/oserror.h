#pragma once
// Errors of the operating system's file calls, named after the call and the
// path; a missing file or folder Is base::ErrNotExist.

#include <string>
#include <string_view>

#include "base/error.h"

namespace tessaro::audit {

/// "op path: reason" for the error number err.
base::Error osError(std::string_view op, const std::string& path, int err);

}  // namespace tessaro::audit
