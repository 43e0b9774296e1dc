#pragma once
// The resource map of a target: one entry per key (the resource's identity
// with its names as written) gathered from the target's files in order,
// merged where a later file redefines a resource,
// filtered by product version and ordered by dependencies.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "vorn/config/diagnostics.h"
#include "vorn/config/parse_context.h"
#include "vorn/config/resource_block.h"
#include "vorn/config/resource_file.h"

namespace tessaro::vorn {

/// One resource of the map, with the names of every file that defined it.
struct ResourceMapEntry : ResourceBlock {
  std::vector<std::string> FileNames;  // first-seen order, no repeats
};

/// The resources of a target by key. Two resources whose names differ only
/// as the server's collation ignores are two entries: the check before
/// sending refuses them as one object twice, on a server whose collation
/// makes them one.
struct ResourceMap {
  /// First-seen order after building; processing order after Sort.
  std::vector<std::string> KeyOrder;
  std::map<std::string, ResourceMapEntry> ObjectMap;

  /// Adds one parsed file's resources: blocks the product version skips are
  /// dropped, a new key is appended, a known one is merged into its entry.
  /// Redefining a composite job block, or defining one over a plain
  /// resource of the same URN, is an error.
  Diagnostics AddResourceBlocks(const ParseContext& ctx, const std::string& filename, const DSFile& file);

  /// Orders KeyOrder so that every resource follows those in its depends_on
  /// (compared ignoring case). On failure KeyOrder stays as it was and the
  /// error says each fault once, joined by "; ": every depends_on entry
  /// that matches no resource, with the dependent's place and where the
  /// entry is written, and every cycle ("depends_on cycle: a (f:1) -> b
  /// (f:4) -> a (f:1)"); "reorder looped" when the sort ran out of
  /// iterations without either.
  base::Error Sort();
};

/// The map of the files in order, each read through the configuration file
/// system and parsed once with ctx; the user_databases blocks and the
/// login blocks' user_databases sub-blocks expand once every file is read,
/// over the server's databases and those any of the files creates. The
/// files of beforeVariables (a target's default and node files) are read as
/// before any variable is known (ReadResourceBlocksFile). The first file that fails ends the build.
std::pair<ResourceMap, Diagnostics> ResourceMapFromFilesContext(const std::vector<std::string>& files,
                                                                ParseContext* ctx,
                                                                const std::vector<std::string>& beforeVariables = {});

/// True when the block's for_versions list does not hold the context's
/// product version (ignoring case); a block without the list stays.
bool OutsideVersions(const ResourceBlock& rb, const ParseContext& ctx);
/// The same, with a trace line for a block it skips: the decision of the
/// map and of the dispatcher.
base::Result<bool> SkipThis(const ResourceBlock& rb, const ParseContext& ctx);

}  // namespace tessaro::vorn
