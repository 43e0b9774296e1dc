#pragma once
// Targets: the SQL Server instances a run configures, read from the targets
// file, with their connection records, their tags and the configuration
// files that apply to each.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "conhelm/connection.h"
#include "pkg/dmap/server.h"
#include "pkg/vault/credential.h"
#include "vorn/config/parse_context.h"
#include "vorn/config/tag_tree.h"

namespace tessaro::vorn {

/// One SQL Server instance to configure. A plain value: the run copies it
/// into each unit of work, and each copy is changed only by its owner.
struct Target {
  std::string Name;      // the block label: shown, filtered by, the domain map's key
  std::string FQDN;      // address to connect to; "," written as ":"
  std::string Database;  // database of the connection; empty for the login's default
  std::vector<std::string> Tags;
  /// Where each tag was first named, by its folded text: "targets.hcl:4",
  /// a tag file ("tags/web.hcl") for a child, a default or node file.
  std::map<std::string, std::string> TagPlaces;
  bool ForceTags = false;  // the tags were taken as written, unexpanded
  bool Skip = false;       // carried from the targets file
  bool AG = false;         // carried from the targets file
  std::vector<std::string> Files;  // configuration files, filled by the driver from GetFiles
  /// The default and node files the tag pass read, in order: read before
  /// any variable is known, their blocks name no resource by a variable.
  std::vector<std::string> TagPassFiles;
  std::optional<std::int64_t> ConnectTimeout;  // seconds
  std::optional<std::int64_t> DialTimeout;     // seconds
  std::optional<vault::Credential> Credential;
  std::string Domain;  // set from the domain map when targets are selected

  /// The connection record for database: the target's address, its
  /// time-outs when set (else zero, for the handle's defaults) and its
  /// credential's login and password (else integrated authentication).
  conhelm::Connection ConnectionDB(std::string_view database) const;
  /// ConnectionDB of the target's own Database.
  conhelm::Connection Connection() const;

  /// True when a tag equals tag without regard to case.
  bool HasTag(std::string_view tag) const;
  /// Appends the tag lower-cased and trimmed, unless Tags holds exactly
  /// that text already.
  void AddTag(std::string_view tag);
  /// Notes place as where tag is named, unless a place is noted already.
  void NoteTagPlace(std::string_view tag, const std::string& place);
  /// Notes, for each tag of Tags in order, its children in tree as named
  /// by the tag's file.
  void NoteChildPlaces(const TagTree& tree);

  /// Connects to the server and returns its configuration files, relative
  /// to the configuration file system (see getFiles). A connection failure
  /// is wrapped "ormo.newserver"; a missing tag file is "file not found: %s"
  /// wrapped "addexistingfile", then with the tag and where it is named.
  base::Result<std::vector<std::string>> GetFiles(std::string_view root) const;

  /// Connects to the server and runs the tag pass (settags) with what it
  /// reports. A connection failure is wrapped "ormo.newserver", a failed
  /// pass "t.settags".
  base::Error SetTags(ParseContext& ctx, std::string_view root, const TagTree& tree);

  /// The tag pass with a description the caller already has (from the
  /// domain map); a failure is wrapped "t.settags".
  base::Error SetTagsFromMapper(ParseContext& ctx, std::string_view root, const TagTree& tree,
                                const dmap::Server& server);

  /// The tag pass: Tags become the tags of the server's default files and
  /// node files, then the current Tags, each followed by its direct children
  /// in the tree, repeats dropped ignoring case (first form kept), and
  /// TagPassFiles the files read. Only the files' top level is read, the
  /// tags evaluated with ctx's variables. A file that fails to read or
  /// parse returns its diagnostics as one error, and Tags stay as they were.
  base::Error settags(ParseContext& ctx, std::string_view root, const TagTree& tree, const dmap::Server& server);
};

/// Reads the targets file through the configuration file system and parses
/// it (parseTargets, wrapped "parseTargets"); a read failure is wrapped
/// "fs.readfile".
base::Result<std::vector<Target>> GetTargets(const std::string& filename, const TagTree& tree);

/// The targets of a targets file, in file order: the defaults merged into
/// each, credentials looked up in the per-user vault (opened only when a
/// credential is named; failures "secret.openfs", "vault.get"), "," in the
/// address made ":", and tags expanded through the tree unless forced
/// ("rt.gettagresults"). A decoding failure is wrapped
/// "hclx.parsetargetfile". Any failure fails the whole file.
base::Result<std::vector<Target>> parseTargets(std::string_view src, const std::string& filename,
                                               const TagTree& tree);

}  // namespace tessaro::vorn
