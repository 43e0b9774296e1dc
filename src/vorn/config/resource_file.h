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
#include "vorn/config/composite.h"
#include "vorn/config/diagnostics.h"
#include "vorn/config/parse_context.h"
#include "vorn/config/resource_block.h"

namespace tessaro::vorn {

/// A user_databases block of a file, or a login block's user_databases
/// sub-block, expanded once every file of the target is read: it expands
/// over the databases all of them create.
struct PendingUserDatabases {
  size_t At = 0;  // where its resources stand in the file's Resources
  UserDatabasesExpansion Block;
  hcl::Range Range;       // where the block (for a sub-block, its login block) is written
  std::string Composite;  // "login" for a login block's sub-block, whose resources are its parts
};

/// What parsing one resource file gives.
struct DSFile {
  std::vector<std::string> Tags;
  hcl::Range TagsRange;  // where Tags is written; none when it is not
  /// In file order; the blocks of a composite block stand where it stood.
  std::vector<ResourceBlock> Resources;
  /// The user_databases blocks and login blocks' user_databases
  /// sub-blocks not yet expanded, in file order.
  std::vector<PendingUserDatabases> UserDatabases;
  /// The file is read as before any variable is known (a default or node
  /// file): what parsing evaluates takes no variable.
  bool BeforeVariables = false;
};

/// The top level of every resource and tag file: the attribute tags and the
/// blocks resource, user_databases, login, job, variable and sql_logins.
const hcl::BodySchema& rootSchema();

/// Parses a configuration file (resource, tag, targets or variable file)
/// with the configuration files' backslash rule: in quoted texts a run of n
/// backslashes reads as (n+1)/2 backslashes and escapes nothing, so Windows
/// paths and domain logins read as written; heredocs read as written.
hcl::File ParseConfigFile(std::string_view src, const std::string& filename, hcl::Diagnostics& diags);

/// How often ParseConfigFile has parsed a file of that name in this run:
/// how a test shows that a file is parsed once.
int ParseCount(const std::string& filename);

/// One error per diagnostic: "<range>: <detail>" (the range names the
/// file), or "<file>: <detail>" for a diagnostic without a range.
Diagnostics formatDiags(const hcl::Diagnostics& diags, const std::string& filename);

/// One error per error diagnostic, each the diagnostic's own text.
Diagnostics diagErrors(const hcl::Diagnostics& diags);

/// The bytes of a file of the configuration file system; the failure is
/// wrapped "fs.readfile".
base::Result<std::string> ReadFileRaw(const std::string& path);

/// The tags attribute of a tag file, evaluated literally; where, when
/// given, gets the attribute's range. The parse is shared as
/// ParseConfigFileOnce shares it.
std::pair<std::vector<std::string>, Diagnostics> GetTags(std::string_view src, const std::string& filename,
                                                         hcl::Range* where = nullptr);

/// GetTags of a tag file read through the configuration file system, the
/// tree shared with every other reader of the same bytes in this run
/// (ReadParsedFile); a read failure is wrapped "fs.readfile".
std::pair<std::vector<std::string>, Diagnostics> GetTagFile(const std::string& filename,
                                                            hcl::Range* where = nullptr);

/// Parses one resource file held in memory into out, its user_databases
/// blocks and sub-blocks expanded at its end. ctx may gain configured
/// databases (and an empty variable map when it evaluates literally); a
/// null ctx is refused.
/// On failure out holds what was gathered before it.
Diagnostics GetResourceBlocksContext(ParseContext* ctx, std::string_view src, const std::string& filename,
                                     DSFile& out);

/// Decodes the body of a resource block into rb: depends_on and for_versions
/// evaluated with ctx into lists of texts, every other attribute moved in
/// unevaluated; a nested block is an error. False after adding diagnostics.
bool DecodeResourceBody(hcl::Block& block, const hcl::EvalContext& ctx, hcl::Diagnostics& diags, ResourceBlock& rb);

/// Reads the file through the configuration file system and parses it, the
/// tree shared with every other reader of the same bytes in this run
/// (ReadParsedFile), its user_databases blocks and sub-blocks expanded at
/// its end; a read failure is the only error, and out stays empty.
Diagnostics GetResourceBlocksFileContext(ParseContext* ctx, const std::string& filename, DSFile& out);

/// GetResourceBlocksFileContext with the user_databases blocks and
/// sub-blocks left in out.UserDatabases, for ExpandUserDatabases once every
/// file of the target is read. With beforeVariables the file is a default
/// or node file: its tags, the attributes that name its resources,
/// depends_on, for_versions and its composite blocks are evaluated as
/// before any variable is known, and an unknown variable's fault says so
/// (ReadBeforeVariables).
Diagnostics ReadResourceBlocksFile(ParseContext* ctx, const std::string& filename, DSFile& out,
                                   bool beforeVariables = false);

/// Expands out's pending user_databases blocks and sub-blocks over the user
/// databases ctx knows (the server's, then the configured ones;
/// ExpandOverUserDatabases), each one's resources put where it stood and
/// finished as the parse finishes the blocks a composite block stands for.
/// Their faults, each naming its resource.
Diagnostics ExpandUserDatabases(ParseContext& ctx, DSFile& out);

/// The faults of a default or node file, read before any variable is
/// known: an unknown variable's fault says so.
Diagnostics ReadBeforeVariables(const Diagnostics& faults);

/// The tags of a configuration file read through the configuration file
/// system, the tree shared as GetResourceBlocksFileContext shares it: the
/// file is parsed, its top level checked and its tags attribute evaluated
/// with ctx's variables into out's Tags and TagsRange; no block is read.
Diagnostics GetTagsFileContext(const ParseContext& ctx, const std::string& filename, DSFile& out);

}  // namespace tessaro::vorn
