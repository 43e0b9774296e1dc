#pragma once
// The configuration of one target as the target processing reads it: its
// tags, configuration files and variables, then its resources in
// dependency order.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "vorn/config/target.h"
#include "base/error.h"
#include "ormo/server.h"
#include "vorn/plan/plan.h"
#include "vorn/config/parse_context.h"
#include "vorn/run/process_result.h"
#include "vorn/config/resource_map.h"
#include "vorn/config/tag_tree.h"
#include "vorn/config/variables.h"

namespace tessaro::app {

/// The target's tag tree and variables.
struct TargetConfig {
  vorn::TagTree tree;
  vorn::Variables vars;
};

/// Reads the tag tree, sets the target's tags, lists its configuration
/// files (into target.Files) and reads its variables. Fails with the
/// texts the target is skipped with.
base::Error readTargetConfig(const App& app, vorn::Target& target, const std::string& shortName,
                             vorn::ParseContext& px, TargetConfig& config);

/// The target's resources in processing order.
class Resources {
 public:
  explicit Resources(vorn::ResourceMap rm) : rm_(std::move(rm)) {}
  /// Makes the target's plan of the resources in processing order
  /// (vorn::Plan): each is read once, and the faults found before anything
  /// is sent are its check. Each resource is given the script file app
  /// pushes first: whether a script runs depends on it. A URN the map lacks
  /// ends the process (the map is inconsistent).
  const vorn::Plan& plan(const App& app, const vorn::ParseContext& px, const ormo::Server& srv);
  /// The resources of the plan.
  size_t size() const { return plan_ ? plan_->size() : 0; }
  /// Hands the plan's i-th resource to the dispatcher.
  vorn::ProcessResult process(size_t i, vorn::ParseContext& px, const ormo::Server& srv, bool apply);

 private:
  vorn::ResourceMap rm_;
  std::unique_ptr<vorn::Plan> plan_;
};

/// Sets the variables as the parse context's evaluation context, builds
/// the target's resource map from target.Files and orders it.
base::Result<Resources> buildResources(const App& app, const vorn::Target& target, const std::string& shortName,
                                       const std::string& longName, const ormo::Server& srv,
                                       const TargetConfig& config, vorn::ParseContext& px);

/// Sets the target's tags from its server and the tag tree, then lists its
/// configuration files.
base::Error tagsAndFiles(const App& app, vorn::Target& target, vorn::ParseContext& px, const vorn::TagTree& tree);

}  // namespace tessaro::app
