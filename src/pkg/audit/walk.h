#pragma once
// A walk over a folder tree in a fixed order, for finding the audit files.

#include <string>
#include <vector>

#include "base/error.h"

namespace tessaro::audit {

/// The paths of every regular file below root, depth first, the entries of
/// each folder in ascending byte order of their names; each path begins
/// with root. Any other entry that is not a folder (a symbolic link, FIFO,
/// socket or device) is skipped with a warning, never followed. A
/// failure to examine root or an entry below it, or to read a folder, ends
/// the walk with that error (a missing root Is base::ErrNotExist).
base::Result<std::vector<std::string>> walkFiles(const std::string& root);

}  // namespace tessaro::audit
