#pragma once
// Configuration files parsed once per run, shared by every reader of a
// target's files: target selection's tag pass, the target's own tag pass,
// its variables and its resource map.

#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "hcl/ast.h"
#include "hcl/diagnostic.h"

namespace tessaro::vorn {

/// One configuration file as parsed: its bytes, its syntax tree and what the
/// parser reported. Readers copy the tree where they take it apart; the
/// expressions themselves are shared and never changed.
struct ParsedFile {
  std::string src;
  hcl::File file;
  hcl::Diagnostics diags;
};

/// The parse of src as the configuration file filename (ParseConfigFile).
/// A later call with the same name and the same bytes gets the same parse;
/// other bytes under the name are parsed afresh and replace it, so a reader
/// never sees a tree of text it did not read. Safe from several workers at
/// once: a file is parsed by one of them while the others wait for it.
std::shared_ptr<const ParsedFile> ParseConfigFileOnce(std::string_view src, const std::string& filename);

/// Reads the file through the configuration file system and parses it as
/// ParseConfigFileOnce does; a read failure is wrapped "fs.readfile".
base::Result<std::shared_ptr<const ParsedFile>> ReadParsedFile(const std::string& path);

}  // namespace tessaro::vorn
