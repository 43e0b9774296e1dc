#include "vorn/config/resource_map.h"

#include <algorithm>
#include <unordered_map>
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
  // Defined outside a login block's database sub-block too, it need not
  // wait for its database.
  entry.WaitsForDatabase = entry.WaitsForDatabase && rb.WaitsForDatabase;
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

// The cycles among the resources still waiting that wait on no URN
// matching nothing (stuck): each once, as "depends_on cycle: a (f:1) -> b
// (f:4) -> a (f:1)", its members in the order they wait on each other from
// the first one reached. A resource that only waits on a cycle is in none.
std::vector<std::string> cycles(const std::map<std::string, ResourceMapEntry>& objects,
                                const std::vector<std::string>& pending, const std::unordered_set<std::string>& stuck,
                                const std::unordered_set<std::string>& placed) {
  std::unordered_map<std::string, const ResourceMapEntry*> waiting;  // by folded key
  for (const auto& key : pending)
    if (!stuck.contains(base::Fold(key))) waiting.emplace(base::Fold(key), &objects.at(key));
  std::unordered_set<std::string> seen;
  std::vector<std::string> out;
  for (const auto& key : pending) {
    std::string at = base::Fold(key);
    if (!waiting.contains(at) || seen.contains(at)) continue;
    std::vector<std::string> path;
    bool closed = false;
    while (true) {
      if (seen.contains(at)) {
        closed = std::find(path.begin(), path.end(), at) != path.end();
        break;
      }
      seen.insert(at);
      path.push_back(at);
      std::string next;
      for (const auto& d : *waiting.at(at)->DependsOn) {
        std::string folded = base::Fold(d);
        if (!placed.contains(folded) && waiting.contains(folded)) {
          next = std::move(folded);
          break;
        }
      }
      if (next.empty()) break;
      at = std::move(next);
    }
    if (!closed) continue;
    std::string text = "depends_on cycle: ";
    for (auto it = std::find(path.begin(), path.end(), at); it != path.end(); ++it)
      text += waiting.at(*it)->Place() + " -> ";
    out.push_back(text + waiting.at(at)->Place());
  }
  return out;
}

}  // namespace

bool OutsideVersions(const ResourceBlock& rb, const ParseContext& ctx) {
  if (!rb.ForVersions) return false;
  for (const auto& v : *rb.ForVersions)
    if (base::EqualFold(v, ctx.ProductVersion)) return false;
  return true;
}

base::Result<bool> SkipThis(const ResourceBlock& rb, const ParseContext& ctx) {
  if (!OutsideVersions(rb, ctx)) return false;
  log::Trace(base::Sprintf("[%s] version filter miss for %s; want: %s", ctx.ServerName, ctx.ProductVersion,
                           joined(*rb.ForVersions, ", ")));
  return true;
}

Diagnostics ResourceMap::AddResourceBlocks(const ParseContext& ctx, const std::string& filename, const DSFile& file) {
  for (const auto& rb : file.Resources) {
    auto skip = SkipThis(rb, ctx);
    if (!skip) return Diagnostics(skip.error());
    if (*skip) continue;
    auto it = ObjectMap.find(rb.Key);
    if (it == ObjectMap.end()) {
      log::Trace(base::Sprintf("file: %s: new block: %s", filename, rb.Key));
      ResourceMapEntry entry;
      static_cast<ResourceBlock&>(entry) = rb;
      entry.FileNames = {rb.FileName};
      ObjectMap.emplace(rb.Key, std::move(entry));
      KeyOrder.push_back(rb.Key);
      continue;
    }
    if (it->second.MetaBlock) return Diagnostics(redefined(*it->second.MetaBlock, it->second, rb));
    // A job block over a plain resource of the same job would lose its steps
    // and schedules in the merge; refuse it as in the other order.
    if (rb.MetaBlock) return Diagnostics(redefined(*rb.MetaBlock, it->second, rb));
    log::Trace(base::Sprintf("file: %s: merge block: %s", filename, rb.Key));
    merge(it->second, rb);
  }
  return {};
}

base::Error ResourceMap::Sort() {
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
    // The sort's own counters are for debugging; the error says each
    // fault once: a URN that matches nothing where it is written, and a
    // cycle with its members.
    log::Debugf("rm.redorder: throttle: %d; len(oldkeys): %d; len(pending): %d", iterations, left, pending.size());
    std::vector<std::string> faults;
    std::unordered_set<std::string> stuck;  // the folded keys that wait on a URN matching nothing
    for (const auto& key : pending) {
      const ResourceMapEntry& entry = ObjectMap.at(key);
      for (size_t i = 0; i < entry.DependsOn->size(); ++i) {
        const std::string& dep = (*entry.DependsOn)[i];
        if (known.contains(base::Fold(dep))) continue;
        std::string line = base::Sprintf("%s: depends_on %q matches no resource", entry.Place(), dep);
        if (std::string at = FileLine(entry.DependencyRange(i)); !at.empty()) line += " (" + at + ")";
        faults.push_back(std::move(line));
        stuck.insert(base::Fold(key));
      }
    }
    // Those that wait, however indirectly, on such a resource are stuck
    // too; any other resource still waiting is in a cycle or waits on one.
    for (bool grew = true; grew;) {
      grew = false;
      for (const auto& key : pending) {
        if (stuck.contains(base::Fold(key))) continue;
        const auto& deps = *ObjectMap.at(key).DependsOn;
        if (std::any_of(deps.begin(), deps.end(), [&](const std::string& d) { return stuck.contains(base::Fold(d)); }))
          grew = stuck.insert(base::Fold(key)).second;
      }
    }
    for (auto& cycle : cycles(ObjectMap, pending, stuck, placedFolded)) faults.push_back(std::move(cycle));
    if (faults.empty()) return base::New("reorder looped");
    return base::New(joined(faults, "; "));
  }
  if (placed != old) {
    log::Trace(base::Sprintf("dependency sort old: [%s]", joined(old, " ")));
    log::Trace(base::Sprintf("dependency sort new: [%s]", joined(placed, " ")));
  }
  KeyOrder = std::move(placed);
  return {};
}

std::pair<ResourceMap, Diagnostics> ResourceMapFromFilesContext(const std::vector<std::string>& files,
                                                                ParseContext* ctx,
                                                                const std::vector<std::string>& beforeVariables) {
  ResourceMap rm;
  if (!ctx) return {std::move(rm), Diagnostics(base::New("empty context map"))};
  // Every file is read before any user_databases block or sub-block
  // expands, so that each expands over the databases all of them create;
  // the first that fails ends the reading.
  std::vector<DSFile> read;
  read.reserve(files.size());
  Diagnostics failed;
  for (const auto& name : files) {
    bool early = std::find(beforeVariables.begin(), beforeVariables.end(), name) != beforeVariables.end();
    failed = ReadResourceBlocksFile(ctx, name, read.emplace_back(), early);
    if (failed.HasError()) break;
  }
  // The files are added in order, each block's copies where it stood, so
  // that a later file redefines what an earlier one's block stands for.
  for (size_t i = 0; i < read.size(); ++i) {
    Diagnostics errs = ExpandUserDatabases(*ctx, read[i]);
    if (failed.HasError() && i + 1 == read.size()) {
      failed.Append(errs);
      return {std::move(rm), std::move(failed)};
    }
    if (errs.HasError()) return {std::move(rm), std::move(errs)};
    errs = rm.AddResourceBlocks(*ctx, files[i], read[i]);
    if (errs.HasError()) return {std::move(rm), std::move(errs)};
  }
  return {std::move(rm), {}};
}

}  // namespace tessaro::vorn
