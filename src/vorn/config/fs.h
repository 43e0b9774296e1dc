#pragma once
// The configuration file system: the one view through which configuration,
// state, script and query files are read and written.

#include <memory>

#include "base/fs.h"

namespace tessaro::vorn {

/// The process-wide configuration file system. It is the plain disk (paths
/// relative to the working directory) until set-up roots it at the
/// configuration folder; tests put a memory view in its place.
base::FS& FS();

/// The configuration file system, held: for what keeps working through the
/// view after a later SetFS could have put another in its place.
std::shared_ptr<base::FS> SharedFS();

/// Makes fs the configuration file system. Call it on the main thread
/// before any worker reads through FS().
void SetFS(std::shared_ptr<base::FS> fs);

}  // namespace tessaro::vorn
