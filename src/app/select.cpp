// Target selection.
#include "app/select.h"

#include <algorithm>

#include "base/format.h"
#include "base/nearest.h"
#include "base/utf8.h"
#include "log/log.h"
#include "ormo/server.h"
#include "pkg/dmap/dmap.h"
#include "vorn/config/parse_context.h"
#include "vorn/config/tag_tree.h"
#include "vorn/config/target.h"

namespace tessaro::app {
namespace {

// Connects once to learn what the domain map records of a target.
base::Result<dmap::Server> poll(const vorn::Target& target) {
  auto cxn = ormo::NewServerCxn(target.Connection());
  struct Closer {
    const ormo::Server& s;
    ~Closer() { (void)s.Close(); }
  } closer{cxn.value};
  if (cxn.err) return base::Fail(cxn.err);
  dmap::Server entry;
  entry.Computer = cxn.value.ComputerName;
  entry.Instance = cxn.value.InstanceOnly;
  entry.Domain = cxn.value.Domain;
  entry.AzureDB = cxn.value.AzureDB();
  return entry;
}

// "poll [NAME ADDRESS]": the target a failed poll was for, its address
// written as SQL Server writes it (host,port).
std::string pollPlace(const vorn::Target& target) {
  std::string address = target.FQDN;
  std::replace(address.begin(), address.end(), ':', ',');
  return base::Sprintf("poll [%s %s]", target.Name, address);
}

// The most known names a failed filter lists.
constexpr size_t kListedNames = 10;

// Keeps the targets that keep takes. When none is left, fails with failure
// filled with the filter, followed by the names the filter could have
// matched (those names gives of each target), nearest to it first.
template <class Keep, class Names>
base::Error keepOnly(std::vector<vorn::Target>& targets, Keep keep, Names names, std::string_view failure,
                     std::string_view what, std::string_view filter) {
  std::vector<std::string> known;
  for (const vorn::Target& t : targets)
    for (std::string name : names(t))
      if (!name.empty()) known.push_back(std::move(name));
  std::erase_if(targets, [&](const vorn::Target& t) { return !keep(t); });
  if (!targets.empty()) return {};
  std::string message = base::Sprintf(std::string(failure), filter);
  // Each name once, whatever its case; names as near as each other in byte
  // order.
  std::sort(known.begin(), known.end());
  std::vector<std::string> once;
  for (std::string& name : known)
    if (std::none_of(once.begin(), once.end(), [&](const std::string& n) { return base::EqualFold(n, name); }))
      once.push_back(std::move(name));
  known = base::NearestFirst(filter, once);
  if (known.empty()) return base::New(message);
  std::string list;
  for (size_t i = 0; i < known.size() && i < kListedNames; ++i) list += (i ? ", " : "") + known[i];
  if (known.size() > kListedNames) list += base::Sprintf(" and %d more", known.size() - kListedNames);
  return base::Errorf("%s (the known %s, nearest first: %s)", message, what, list);
}

}  // namespace

base::Result<Selection> Filter(const App& app, dmap::DomainMap& domainMap) {
  if (!app.TargetFilter.empty()) log::Infof("Target Filter: %s", app.TargetFilter);
  if (!app.TagFilter.empty()) log::Infof("Tag Filter: %s", app.TagFilter);
  if (!app.DomainFilter.empty()) log::Infof("Domain Filter: %s", app.DomainFilter);

  auto tf = app.getTargetFile();
  if (!tf) return base::Fail(base::Wrap("gettargetfile", tf.error()));
  if (tf->file != "targets.hcl") log::Infof("Target File: %s", tf->file);

  auto tree = vorn::GetTagTree();
  if (!tree) return base::Fail(base::Wrap("reading tags", tree.error()));
  auto read = vorn::GetTargets(tf->file, *tree);
  // Each failure names its place in the targets file itself.
  if (!read) return base::Fail(read.error());
  Selection sel{tf->file, std::move(*read)};

  if (!app.TargetFilter.empty()) {
    auto err = keepOnly(
        sel.targets,
        [&](const vorn::Target& t) {
          return base::EqualFold(t.Name, app.TargetFilter) || base::EqualFold(t.FQDN, app.TargetFilter);
        },
        [](const vorn::Target& t) { return std::vector<std::string>{t.Name}; }, "target filter didn't match: %s",
        "targets", app.TargetFilter);
    if (err) return base::Fail(err);
  }

  vorn::ParseContext px = vorn::NewParseContext();
  bool polling = false;
  for (auto& t : sel.targets) {
    auto entry = domainMap.Get(t.Name);
    if (!entry) {
      if (!polling) log::Info("Polling servers without a domain mapping...");
      polling = true;
      auto polled = poll(t);
      if (!polled) return base::Fail(base::Wrap(pollPlace(t), polled.error()));
      domainMap.Set(t.Name, *polled);
      entry = domainMap.Get(t.Name);
    }
    t.Domain = entry->Domain;
    // A fault of a file names its block and place itself.
    if (auto err = t.SetTagsFromMapper(px, ".", *tree, *entry)) return base::Fail(err);
  }
  if (auto err = domainMap.Flush()) return base::Fail(base::Wrap("mapper.flush", err));

  if (!app.TagFilter.empty()) {
    auto err = keepOnly(
        sel.targets,
        [&](const vorn::Target& t) {
          for (const auto& tag : t.Tags)
            if (base::EqualFold(tag, app.TagFilter)) return true;
          return false;
        },
        [](const vorn::Target& t) { return t.Tags; }, "tag filter didn't match: %s", "tags", app.TagFilter);
    if (err) return base::Fail(err);
  }
  if (!app.DomainFilter.empty()) {
    auto err = keepOnly(
        sel.targets, [&](const vorn::Target& t) { return base::EqualFold(t.Domain, app.DomainFilter); },
        [](const vorn::Target& t) { return std::vector<std::string>{t.Domain}; }, "domain filter didn't match: %s",
        "domains", app.DomainFilter);
    if (err) return base::Fail(err);
  }
  return sel;
}

}  // namespace tessaro::app
