#include "vorn/resource_map.h"

#include <algorithm>
#include <unordered_set>

#include "base/format.h"
#include "base/utf8.h"
#include "log/log.h"

namespace tessaro::vorn {
namespace {

constexpr int kMaxIterations = 1000000;

std::string joined(const std::vector<std::string>& list, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < list.size(); ++i) out += (i ? std::string(sep) : "") + list[i];
  return out;
}

// The error that refuses a second definition of a composite job block,
// with where the first and the second definitions stand when both are known.
base::Error redefined(const MetaBlocker& meta, const ResourceBlock& first, const ResourceBlock& again) {
  auto label = meta.TypeAndLabel();
  if (!label) return base::Wrap("typeandlabel", label.error());
  base::Error err = base::Errorf("not supported: redefining jobs: %s", *label);
  std::string at = FileLine(first.DefRange), later = FileLine(again.DefRange);
  if (at.empty() || later.empty()) return err;
  return base::Errorf("%s (defined at %s, again at %s)", err.Message(), at, later);
}

void merge(ResourceMapEntry& entry, const ResourceBlock& rb) {
  if (std::find(entry.FileNames.begin(), entry.FileNames.end(), rb.FileName) == entry.FileNames.end())
    entry.FileNames.push_back(rb.FileName);
  entry.Ensure = rb.Ensure;
  for (const auto& [name, attr] : rb.Attributes) {
    // The two ways of giving a query store's size exclude each other.
    if (entry.ResourceType == "query_store") {
      if (name == "size_mb") entry.Attributes.erase("size_map");
      if (name == "size_map") entry.Attributes.erase("size_mb");
    }
    entry.Attributes.insert_or_assign(name, attr);
  }
  entry.AddDependencies(rb);
}

}  // namespace

base::Result<bool> SkipThis(const ResourceBlock& rb, const ParseContext& ctx) {
  if (!rb.ForVersions) return false;
  for (const auto& v : *rb.ForVersions)
    if (base::EqualFold(v, ctx.ProductVersion)) return false;
  log::Trace(base::Sprintf("[%s] version filter miss for %s; want: %s", ctx.ServerName, ctx.ProductVersion,
                           joined(*rb.ForVersions, ", ")));
  return true;
}

Diagnostics ResourceMap::AddResourceBlocks(const ParseContext& ctx, const std::string& filename, const DSFile& file) {
  for (const auto& rb : file.Resources) {
    auto skip = SkipThis(rb, ctx);
    if (!skip) return Diagnostics(skip.error());
    if (*skip) continue;
    auto it = ObjectMap.find(rb.URN);
    if (it == ObjectMap.end()) {
      log::Trace(base::Sprintf("file: %s: new block: %s", filename, rb.URN));
      ResourceMapEntry entry;
      static_cast<ResourceBlock&>(entry) = rb;
      entry.FileNames = {rb.FileName};
      ObjectMap.emplace(rb.URN, std::move(entry));
      KeyOrder.push_back(rb.URN);
      continue;
    }
    if (it->second.MetaBlock) return Diagnostics(redefined(*it->second.MetaBlock, it->second, rb));
    // A job block over a plain resource of the same job would lose its steps
    // and schedules in the merge; refuse it as in the other order.
    if (rb.MetaBlock) return Diagnostics(redefined(*rb.MetaBlock, it->second, rb));
    log::Trace(base::Sprintf("file: %s: merge block: %s", filename, rb.URN));
    merge(it->second, rb);
  }
  return {};
}

base::Error ResourceMap::lowercase() {
  std::map<std::string, ResourceMapEntry> objects;
  std::vector<std::string> keys;
  keys.reserve(KeyOrder.size());
  std::map<std::string, std::string> from;  // new key -> the key it came from
  for (const auto& key : KeyOrder) {
    auto it = ObjectMap.find(key);
    if (it == ObjectMap.end()) return base::Errorf("lower case map entry missing: %s", key);
    std::string lower = base::Lower(key);
    auto [seen, fresh] = from.emplace(lower, key);
    if (!fresh) return base::Errorf("urns differ only in letter case: %s and %s", seen->second, key);
    keys.push_back(lower);
  }
  for (size_t i = 0; i < keys.size(); ++i) objects.emplace(keys[i], std::move(ObjectMap.find(KeyOrder[i])->second));
  KeyOrder = std::move(keys);
  ObjectMap = std::move(objects);
  return {};
}

base::Error ResourceMap::Sort() {
  if (auto err = lowercase()) return base::Wrap("rm.lowercase", err);
  const std::vector<std::string>& old = KeyOrder;
  std::vector<std::string> pending, placed;
  std::unordered_set<std::string> placedFolded;
  size_t next = 0;  // the first key of old not yet taken
  int iterations = 0;
  bool progress = true;
  std::unordered_set<std::string> known;  // every URN of the map, folded
  for (const auto& key : old) known.insert(base::Fold(key));
  auto ready = [&](const std::string& key) {
    const auto& deps = ObjectMap.at(key).DependsOn;
    for (const auto& d : *deps)
      if (!placedFolded.contains(base::Fold(d))) return false;
    return true;
  };
  auto place = [&](const std::string& key) {
    placed.push_back(key);
    placedFolded.insert(base::Fold(key));
  };
  while (progress && (next < old.size() || !pending.empty()) && iterations < kMaxIterations) {
    progress = false;
    auto it = std::find_if(pending.begin(), pending.end(), ready);
    if (it != pending.end()) {
      place(*it);
      pending.erase(it);
      progress = true;
    } else if (next < old.size()) {
      const std::string& key = old[next++];
      if (ObjectMap.at(key).DependsOn) {
        pending.push_back(key);
      } else {
        place(key);
      }
      progress = true;
    }
    ++iterations;
  }
  size_t left = old.size() - next;
  if (left > 0 || !pending.empty() || iterations >= kMaxIterations) {
    // The sort's own counters are for debugging; the user is told what
    // waits and, for a URN that matches nothing, where it is written.
    log::Debugf("rm.redorder: throttle: %d; len(oldkeys): %d; len(pending): %d", iterations, left, pending.size());
    std::vector<std::string> unmatched;  // "<dependent>: depends_on \"<urn>\" ... (<file>:<line>)"
    std::unordered_set<std::string> stuck;  // the folded keys that wait on a URN matching nothing
    for (const auto& key : pending) {
      const ResourceMapEntry& entry = ObjectMap.at(key);
      std::vector<std::string> own;
      for (size_t i = 0; i < entry.DependsOn->size(); ++i) {
        const std::string& dep = (*entry.DependsOn)[i];
        if (known.contains(base::Fold(dep))) continue;
        std::string line = base::Sprintf("%s: depends_on %q matches no resource", key, dep);
        if (std::string at = FileLine(entry.DependencyRange(i)); !at.empty()) line += " (" + at + ")";
        own.push_back(std::move(line));
      }
      // A resource that waits on a URN matching nothing is said once, by
      // that line; one that waits in a cycle is named with its place.
      std::string waiting = base::Sprintf("missing dependency: %s", key);
      if (std::string at = FileLine(entry.DefRange); !at.empty()) waiting += " (" + at + ")";
      if (own.empty()) log::Error(waiting);
      else log::Debug(waiting);
      for (const auto& line : own) log::Errorf("missing dependency: %s", line);
      if (!own.empty()) stuck.insert(base::Fold(key));
      unmatched.insert(unmatched.end(), own.begin(), own.end());
    }
    // Those that wait, however indirectly, on such a resource are stuck
    // too; any other resource still waiting waits in a loop.
    for (bool grew = true; grew;) {
      grew = false;
      for (const auto& key : pending) {
        if (stuck.contains(base::Fold(key))) continue;
        const auto& deps = *ObjectMap.at(key).DependsOn;
        if (std::any_of(deps.begin(), deps.end(), [&](const std::string& d) { return stuck.contains(base::Fold(d)); }))
          grew = stuck.insert(base::Fold(key)).second;
      }
    }
    bool looped = stuck.size() < pending.size() || iterations >= kMaxIterations;
    if (unmatched.empty()) return base::New("reorder looped");
    if (!looped) return base::New(joined(unmatched, "; "));
    return base::Errorf("reorder looped: %s", joined(unmatched, "; "));
  }
  if (placed != old) {
    log::Trace(base::Sprintf("dependency sort old: [%s]", joined(old, " ")));
    log::Trace(base::Sprintf("dependency sort new: [%s]", joined(placed, " ")));
  }
  KeyOrder = std::move(placed);
  return {};
}

std::pair<ResourceMap, Diagnostics> ResourceMapFromFilesContext(const std::vector<std::string>& files,
                                                                ParseContext* ctx) {
  ResourceMap rm;
  if (!ctx) return {std::move(rm), Diagnostics(base::New("empty context map"))};
  for (const auto& name : files) {
    DSFile file;
    Diagnostics errs = GetResourceBlocksFileContext(ctx, name, file);
    if (errs.HasError()) return {std::move(rm), std::move(errs)};
    errs = rm.AddResourceBlocks(*ctx, name, file);
    if (errs.HasError()) return {std::move(rm), std::move(errs)};
  }
  return {std::move(rm), {}};
}

}  // namespace tessaro::vorn
