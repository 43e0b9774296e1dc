#pragma once
// Tags and the tag tree: the tags folder's files, each naming the child
// tags of the tag it is named after, and the expansion of a tag list
// through them.

#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/error.h"

namespace tessaro::vorn {

/// The expansion of a tag list: each tag once, in the order reached.
using TagResults = std::vector<std::string>;

/// Tag to its child tags, exactly as written; keys compare exactly.
struct TagTree {
  std::map<std::string, std::vector<std::string>> Children;
  /// The file each entry of Children was read from ("tags/web.hcl").
  std::map<std::string, std::string> Files;
  /// Where each entry's child tags are written ("tags/web.hcl:2"); a
  /// missing one is named by its file.
  std::map<std::string, std::string> Places;

  /// The file of tag's entry; "" for a tag without one.
  std::string FileOf(const std::string& tag) const;

  /// The tags and their descendants, depth first, each tag listed once
  /// (ignoring case) as first met. A tag that is its own descendant fails
  /// with "tag cycle: " and the files of the cycle's tags in the order they
  /// name each other ("tags/a.hcl -> tags/b.hcl -> tags/a.hcl", a tag
  /// without a file by its name); a walk deeper than 100 levels fails with
  /// "tag depth exceeded 100: %s".
  base::Result<TagResults> GetTagResults(const std::vector<std::string>& tags) const;

 private:
  // What one expansion remembers: the tags listed (folded), and for each tag
  // whose walk finished, how many levels lie below it.
  struct Walk {
    TagResults& results;
    std::unordered_set<std::string> listed;
    std::unordered_map<std::string, int> height;
    std::vector<std::string> path;  // the tags whose children are being walked
  };
  base::Error getchildren(const std::string& tag, Walk& walk, int depth) const;
};

/// The tree of the tags folder of the configuration file system; a missing
/// folder gives an empty tree. Every entry must be a tag file: a sub-folder
/// or a file that fails to parse fails the whole tree.
base::Result<TagTree> GetTagTree();

}  // namespace tessaro::vorn
