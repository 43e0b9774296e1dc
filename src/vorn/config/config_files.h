#pragma once
// The configuration files that apply to one server: the default files, one
// file per tag, and the node files of its computer, instance and domain,
// in the order in which later files override earlier ones.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "pkg/dmap/server.h"

namespace tessaro::vorn {

using FileList = std::vector<std::string>;

/// Appends path to list when the configuration file system has it and the
/// list does not hold it yet. A missing path leaves the list as it is, or,
/// when required, fails with "file not found: %s". When the check fails
/// otherwise the path is appended all the same, so that reading it reports
/// the problem.
base::Result<FileList> addExistingFile(FileList list, const std::string& path, bool required);

/// The default files that exist, in order: default.hcl, defaults.hcl and,
/// except on Azure SQL Database, DOMAIN.defaults.hcl. Paths are joined
/// below root ("." adds nothing); a name that would lead out of root gives
/// no candidate.
base::Result<FileList> getFilesDefaults(std::string_view root, const dmap::Server& server);

/// The node files that exist, in order: nodes/C.hcl, nodes/C/defaults.hcl,
/// nodes/C__I.hcl, nodes/C/I.hcl, then the same four under nodes/D (C the
/// computer, I the instance, D the domain; the entries with I only for a
/// named instance). Names are used as the server gave them.
base::Result<FileList> getFilesNodes(std::string_view root, const dmap::Server& server);

/// The whole list for a server and tags: the default files, tags/TAG.hcl for
/// each tag in order (each required; a missing one fails "file not found:
/// %s" wrapped "addexistingfile", as is a tag whose path would lead out of
/// root), then the node files. Each path is listed once, where it first
/// appears. The failure for a tag is wrapped with the tag and, when places
/// holds it (by its folded text), where it is named: "tag \"qa\"
/// (targets.hcl:4)".
base::Result<FileList> getFiles(std::string_view root, const std::vector<std::string>& tags,
                                const dmap::Server& server,
                                const std::map<std::string, std::string>& places = {});

}  // namespace tessaro::vorn
