#include "vorn/config/config_files.h"

#include <algorithm>
#include <initializer_list>
#include <optional>

#include "base/format.h"
#include "base/path.h"
#include "base/utf8.h"
#include "log/log.h"
#include "ormo/server.h"
#include "pkg/unique/unique.h"
#include "vorn/config/fs.h"
#include "vorn/config/resource_file.h"
#include "vorn/config/target.h"

namespace tessaro::vorn {
namespace {

// A candidate path: the elements joined below root, empty elements (and a
// root of ".") dropping out. Names from tags and from the server make up
// these paths, so a path whose elements climb out of root (a backslash read
// as a separator) is no candidate: nullopt. text gets the joined path.
std::optional<std::string> joinPath(std::string_view root, std::initializer_list<std::string_view> elems,
                                    std::string* text = nullptr) {
  std::string rel;
  for (auto e : elems) rel = base::JoinPath(rel, e);
  std::string full = base::JoinPath(root, rel);
  if (text) *text = full;
  std::replace(rel.begin(), rel.end(), '\\', '/');
  if (!base::IsLocalPath(rel)) return std::nullopt;
  return full;
}

// Adds each candidate, optional, in order.
base::Result<FileList> addAll(FileList list, std::initializer_list<std::optional<std::string>> paths) {
  for (const auto& p : paths) {
    if (!p) continue;
    auto next = addExistingFile(std::move(list), *p, false);
    if (!next) return next;
    list = std::move(*next);
  }
  return list;
}

// What the server of the target says about itself. The handle serves only
// this and is closed before returning.
base::Result<dmap::Server> describe(const Target& t) {
  auto h = ormo::NewServerCxn(t.Connection());
  if (h.err) {
    h.value.Close();
    return base::Fail(base::Wrap("ormo.newserver", h.err));
  }
  dmap::Server s{t.Name, h.value.ComputerName, h.value.InstanceOnly, h.value.Domain, h.value.AzureDB()};
  h.value.Close();
  return s;
}

}  // namespace

base::Result<FileList> addExistingFile(FileList list, const std::string& path, bool required) {
  log::Tracef("addExistingFile: %s", path);
  auto exists = FS().Exists(path);
  if (exists && !*exists) {
    if (required) return base::Fail(base::Errorf("file not found: %s", path));
    return list;
  }
  if (std::find(list.begin(), list.end(), path) == list.end()) list.push_back(path);
  return list;
}

base::Result<FileList> getFilesDefaults(std::string_view root, const dmap::Server& s) {
  FileList list;
  std::optional<std::string> domain;
  if (!s.AzureDB) domain = joinPath(root, {s.Domain + ".defaults.hcl"});
  return addAll(std::move(list), {joinPath(root, {"default.hcl"}), joinPath(root, {"defaults.hcl"}), domain});
}

base::Result<FileList> getFilesNodes(std::string_view root, const dmap::Server& s) {
  FileList list;
  const std::string& c = s.Computer;
  const std::string& i = s.Instance;
  for (std::string_view d : {std::string_view(), std::string_view(s.Domain)}) {
    auto out = addAll(std::move(list), {joinPath(root, {"nodes", d, c + ".hcl"}),
                                        joinPath(root, {"nodes", d, c, "defaults.hcl"})});
    if (out && !i.empty())
      out = addAll(std::move(*out), {joinPath(root, {"nodes", d, c + "__" + i + ".hcl"}),
                                     joinPath(root, {"nodes", d, c, i + ".hcl"})});
    if (!out) return out;
    list = std::move(*out);
  }
  return list;
}

base::Result<FileList> getFiles(std::string_view root, const std::vector<std::string>& tags,
                                const dmap::Server& server, const std::map<std::string, std::string>& places) {
  auto list = getFilesDefaults(root, server);
  if (!list) return list;
  for (const auto& tag : tags) {
    // The tag is named where the user wrote it, so that a misspelt one is
    // found.
    auto failure = [&](const base::Error& err) {
      std::string label = base::Sprintf("tag %q", tag);
      if (auto at = places.find(base::Fold(tag)); at != places.end()) label += " (" + at->second + ")";
      return base::Fail(base::Wrap(label, base::Wrap("addexistingfile", err)));
    };
    std::string text;
    auto path = joinPath(root, {"tags", tag + ".hcl"}, &text);
    if (!path) return failure(base::Errorf("file not found: %s", text));
    auto next = addExistingFile(std::move(*list), *path, true);
    if (!next) return failure(next.error());
    list = std::move(next);
  }
  auto nodes = getFilesNodes(root, server);
  if (!nodes) return nodes;
  for (auto& p : *nodes)
    if (std::find(list->begin(), list->end(), p) == list->end()) list->push_back(std::move(p));
  return list;
}

base::Result<FileList> Target::GetFiles(std::string_view root) const {
  auto server = describe(*this);
  if (!server) return base::Fail(server.error());
  return getFiles(root, Tags, *server, TagPlaces);
}

base::Error Target::SetTags(ParseContext& ctx, std::string_view root, const TagTree& tree) {
  auto server = describe(*this);
  if (!server) return server.error();
  return settags(ctx, root, tree, *server);
}

base::Error Target::SetTagsFromMapper(ParseContext& ctx, std::string_view root, const TagTree& tree,
                                      const dmap::Server& server) {
  return settags(ctx, root, tree, server);
}

base::Error Target::settags(ParseContext& ctx, std::string_view root, const TagTree& tree,
                            const dmap::Server& server) {
  std::vector<std::string> collected;
  FileList read;
  auto collect = [&](const base::Result<FileList>& files) -> base::Error {
    if (!files) return files.error();
    for (const auto& f : *files) {
      DSFile ds;
      // The tags only: what the blocks need before the variables are known
      // is the resource map's to check, when it reads them.
      Diagnostics diags = ReadBeforeVariables(GetTagsFileContext(ctx, f, ds));
      if (auto err = log::Faults(std::vector<base::Error>(diags.begin(), diags.end()), f)) return err;
      read.push_back(f);
      collected.insert(collected.end(), ds.Tags.begin(), ds.Tags.end());
      std::string place = FileLine(ds.TagsRange);
      for (const auto& tag : ds.Tags) NoteTagPlace(tag, place.empty() ? f : place);
    }
    return {};
  };
  if (auto err = collect(getFilesDefaults(root, server))) return err;
  if (auto err = collect(getFilesNodes(root, server))) return err;
  collected.insert(collected.end(), Tags.begin(), Tags.end());

  // Each tag brings its direct children only.
  std::vector<std::string> withChildren;
  for (const auto& tag : collected) {
    withChildren.push_back(tag);
    if (auto it = tree.Children.find(tag); it != tree.Children.end())
      withChildren.insert(withChildren.end(), it->second.begin(), it->second.end());
  }
  Tags = unique::Strings(withChildren);
  TagPassFiles = std::move(read);
  NoteChildPlaces(tree);
  return {};
}

}  // namespace tessaro::vorn
