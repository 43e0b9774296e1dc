#include "vorn/config/tag_tree.h"

#include <algorithm>

#include "base/format.h"
#include "base/path.h"
#include "base/utf8.h"
#include "vorn/config/fs.h"
#include "vorn/config/resource_file.h"

namespace tessaro::vorn {
namespace {

constexpr int kMaxDepth = 100;

// The file name without its extension (from its last dot).
std::string key(const std::string& name) {
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace

base::Result<TagTree> GetTagTree() {
  TagTree tree;
  auto exists = FS().Exists("tags");
  if (!exists) return base::Fail(base::Wrap("fs.exists", exists.error()));
  if (!*exists) return tree;
  auto entries = FS().ReadDir("tags");
  if (!entries) return base::Fail(base::Wrap("fs.readdir", entries.error()));
  for (const auto& e : *entries) {
    // The parse is the one the target's resource map reads too.
    hcl::Range where;
    auto [tags, errs] = GetTagFile(base::JoinPath("tags", e.name), &where);
    if (errs.HasError()) return base::Fail(errs[0]);
    if (!tags.empty()) {
      tree.Children[key(e.name)] = std::move(tags);
      tree.Files[key(e.name)] = base::JoinPath("tags", e.name);
      tree.Places[key(e.name)] = FileLine(where);
    }
  }
  return tree;
}

std::string TagTree::FileOf(const std::string& tag) const {
  auto it = Files.find(tag);
  return it == Files.end() ? "" : it->second;
}

base::Result<TagResults> TagTree::GetTagResults(const std::vector<std::string>& tags) const {
  TagResults results;
  Walk walk{results, {}, {}, {}};
  for (const auto& t : tags)
    if (auto err = getchildren(t, walk, 0)) return base::Fail(err);
  return results;
}

base::Error TagTree::getchildren(const std::string& tag, Walk& walk, int depth) const {
  if (depth > kMaxDepth) return base::Errorf("tag depth exceeded 100: %s", tag);
  if (walk.listed.insert(base::Fold(tag)).second) walk.results.push_back(tag);
  auto it = Children.find(tag);
  if (it == Children.end()) return {};
  // A finished subtree adds nothing when walked again; it is walked again
  // only when, from here, it would reach past the depth limit, so that the
  // error names the same tag as a full walk would. A tag still on the
  // current path has no height yet: it is its own descendant, a cycle.
  if (auto h = walk.height.find(tag); h != walk.height.end() && depth + h->second <= kMaxDepth) return {};
  if (auto on = std::find(walk.path.begin(), walk.path.end(), tag); on != walk.path.end()) {
    std::string cycle;
    for (; on != walk.path.end(); ++on) {
      std::string file = FileOf(*on);
      cycle += (file.empty() ? *on : file) + " -> ";
    }
    std::string file = FileOf(tag);
    return base::New("tag cycle: " + cycle + (file.empty() ? tag : file));
  }
  walk.path.push_back(tag);
  int height = 0;
  for (const auto& child : it->second) {
    if (auto err = getchildren(child, walk, depth + 1)) return err;
    auto h = walk.height.find(child);
    height = std::max(height, 1 + (h == walk.height.end() ? 0 : h->second));
  }
  walk.path.pop_back();
  walk.height[tag] = height;
  return {};
}

}  // namespace tessaro::vorn
