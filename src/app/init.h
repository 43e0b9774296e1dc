#pragma once
// Scaffolding a configuration directory: each folder and file is made only
// when it is missing, and an existing one is never changed.

#include <functional>
#include <string>
#include <string_view>

#include "app/app.h"
#include "base/error.h"

namespace tessaro::app {

/// Gives the computer's host name; init takes one so tests can fix it.
using HostNamer = std::function<base::Result<std::string>()>;

/// Makes the folder path (one level, mode 0700) unless something of that
/// name exists; logs "Making %s..." or "%s exists".
base::Error initDir(const std::string& path);

/// Writes content to dir/name (mode 0600) unless something of that name
/// exists; logs "Making %s..." or "%s exists".
base::Error initFile(const std::string& dir, const std::string& name, std::string_view content);

/// Every step of the init command after logging is set up: the folders, the
/// sample files, the node file of host and the repository file under
/// a.Path. The first failure is logged and ends it.
Status initConfig(const App& a, const HostNamer& host);

/// The sample files init writes.
extern const std::string_view kExtensionsJSON;
extern const std::string_view kDefaultsHCL;
extern const std::string_view kTargetsHCL;
extern const std::string_view kNodeHCL;

}  // namespace tessaro::app
