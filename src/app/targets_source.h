#pragma once
// What target selection reads from the configuration: the tag tree, the
// targets of a targets file, and the tags a domain-map entry implies.

#include <string>
#include <vector>

#include "app/pending_target.h"
#include "base/error.h"
#include "pkg/dmap/server.h"

namespace tessaro::app {

/// The tag tree of the configuration root, read once per selection.
class TargetsSource {
 public:
  /// The targets of file, in file order.
  base::Result<std::vector<vorn::Target>> Targets(const std::string& file) const;
  /// Adds the tags that the server's computer, instance and domain imply.
  base::Error SetTagsFromMapper(vorn::Target& target, const dmap::Server& entry) const;
};

/// Reads the tag tree.
base::Result<TargetsSource> OpenTargetsSource();

}  // namespace tessaro::app
