#pragma once
// Resource files: one configuration file's tags and its finished resource
// blocks, each with its defaults, its URN and a first validation.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "hcl/ast.h"
#include "hcl/decode.h"
#include "hcl/diagnostic.h"
#include "vorn/config/diagnostics.h"
#include "vorn/config/parse_context.h"
#include "vorn/config/resource_block.h"

namespace tessaro::vorn {

/// What parsing one resource file gives.
struct DSFile {
  std::vector<std::string> Tags;
  hcl::Range TagsRange;  // where Tags is written; none when it is not
  /// In file order; the blocks of a composite block stand where it stood.
  std::vector<ResourceBlock> Resources;

  /// An error per resource whose ensure is not exactly absent, present or
  /// alter (naming the three), or whose id is empty, in resource order,
  /// each naming the resource and its place.
  Diagnostics validate() const;
};

/// The top level of every resource and tag file: the attribute tags and the
/// blocks resource, user_databases, login, job, variable and sql_logins.
const hcl::BodySchema& rootSchema();

/// Parses a configuration file (resource, tag, targets or variable file)
/// with the configuration files' backslash rule: in quoted texts a run of n
/// backslashes reads as (n+1)/2 backslashes and escapes nothing, so Windows
/// paths and domain logins read as written; heredocs read as written.
hcl::File ParseConfigFile(std::string_view src, const std::string& filename, hcl::Diagnostics& diags);

/// One error per diagnostic: "<range>: <detail>" (the range names the
/// file), or "<file>: <detail>" for a diagnostic without a range.
Diagnostics formatDiags(const hcl::Diagnostics& diags, const std::string& filename);

/// One error per error diagnostic, each the diagnostic's own text.
Diagnostics diagErrors(const hcl::Diagnostics& diags);

/// The bytes of a file of the configuration file system; the failure is
/// wrapped "fs.readfile".
base::Result<std::string> ReadFileRaw(const std::string& path);

/// The tags attribute of a tag file, evaluated literally; where, when
/// given, gets the attribute's range.
std::pair<std::vector<std::string>, Diagnostics> GetTags(std::string_view src, const std::string& filename,
                                                         hcl::Range* where = nullptr);

/// Parses one resource file held in memory into out. ctx may gain pending
/// databases (and an empty variable map when it evaluates literally); a
/// null ctx is refused. On failure out holds what was gathered before it.
Diagnostics GetResourceBlocksContext(ParseContext* ctx, std::string_view src, const std::string& filename,
                                     DSFile& out);

/// Decodes the body of a resource block into rb: depends_on and for_versions
/// evaluated with ctx into lists of texts, every other attribute moved in
/// unevaluated; a nested block is an error. False after adding diagnostics.
bool DecodeResourceBody(hcl::Block& block, const hcl::EvalContext& ctx, hcl::Diagnostics& diags, ResourceBlock& rb);

/// Reads the file through the configuration file system and parses it, the
/// tree shared with every other reader of the same bytes in this run
/// (ReadParsedFile); a read failure is the only error, and out stays empty.
Diagnostics GetResourceBlocksFileContext(ParseContext* ctx, const std::string& filename, DSFile& out);

/// The tags of a configuration file read through the configuration file
/// system, the tree shared as GetResourceBlocksFileContext shares it: the
/// file is parsed, its top level checked and its tags attribute evaluated
/// with ctx's variables into out's Tags and TagsRange; no block is read.
Diagnostics GetTagsFileContext(const ParseContext& ctx, const std::string& filename, DSFile& out);

}  // namespace tessaro::vorn
