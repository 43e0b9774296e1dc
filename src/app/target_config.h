#pragma once
// The configuration of one target as the target processing reads it: its
// tags, configuration files and variables, then its resources in
// dependency order.

#include <cstddef>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/pending_target.h"
#include "base/error.h"
#include "ormo/server.h"
#include "vorn/parse_context.h"
#include "vorn/process_result.h"

namespace tessaro::app {

/// The target's tags, files and variables.
struct TargetConfig {
  std::vector<std::string> files;
};

/// Reads the tag tree, sets the target's tags, lists its configuration
/// files (into target.Files) and reads its variables. Fails with the
/// texts the target is skipped with.
base::Error readTargetConfig(const App& app, vorn::Target& target, const std::string& shortName, TargetConfig& config);

/// The target's resources in processing order.
class Resources {
 public:
  size_t size() const { return 0; }
  /// Processes the i-th resource with the dispatcher.
  vorn::ProcessResult process(size_t i, const App& app, vorn::ParseContext& px, const ormo::Server& srv, bool apply);
};

/// Sets the variables as the parse context's evaluation context, builds
/// the target's resource map and orders it.
base::Result<Resources> buildResources(const App& app, const vorn::Target& target, const std::string& shortName,
                                       const std::string& longName, const ormo::Server& srv,
                                       const TargetConfig& config, vorn::ParseContext& px);

}  // namespace tessaro::app
