#pragma once
// Target selection: the targets file, the filters of the command line,
// and each target completed from the domain map (polling the servers it
// does not know yet).

#include <string>
#include <string_view>

#include "app/app.h"
#include "app/pass.h"
#include "base/error.h"

namespace tessaro::app {

/// A candidate targets file.
struct TargetFileCheck {
  std::string file;  // "PREFIX.targets.hcl", or "targets.hcl" for no prefix
  bool exists = false;
};

/// The targets file of prefix and whether it exists in the configuration
/// file system; a failed question is wrapped "file: NAME".
base::Result<TargetFileCheck> getTargetFileFromPrefix(std::string_view prefix);

/// The targets file and the targets the filters of app keep, in file
/// order, each with its domain and the tags its server implies. Servers
/// the domain map lacks are polled once and recorded; the map is flushed.
base::Result<Selection> Filter(const App& app, dmap::DomainMap& domainMap);

}  // namespace tessaro::app
