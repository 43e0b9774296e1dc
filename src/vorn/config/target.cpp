/*
 * Builds targets from a targets file. The defaults block is turned into one Target, and each
 * target block then copies it and fills in its own fields. Credentials are fetched from a per-user
 * vault that opens lazily, and unforced tags are expanded through the tag tree. Target's methods
 * build connection records and keep the tag list and where each tag was first named. One
 * CredentialSource serves the whole parse, so the vault opens only when some block names a
 * credential.
 */
#include "vorn/config/target.h"

#include <algorithm>

#include "base/utf8.h"
#include "pkg/hclx/target_file.h"
#include "pkg/vault/local/local.h"
#include "pkg/vault/vaulter.h"
#include "vorn/config/fs.h"
#include "vorn/config/resource_block.h"
#include "vorn/config/resource_file.h"

namespace tessaro::vorn {
namespace {

// The per-user vault, opened at the first credential asked for, so that a
// targets file naming no credential never needs a vault.
class CredentialSource {
 public:
  // The vault opens on the first call. A failed open leaves vault_ empty, so a later call tries
  // again, and a failed lookup is passed through vault::GetFailed.
  base::Result<vault::Credential> Get(const std::string& name) {
    if (!vault_) {
      auto v = local::OpenFS(FS());
      if (!v) return base::Fail(base::Wrap("secret.openfs", v.error()));
      vault_.emplace(std::move(*v));
    }
    auto c = vault_->Get(name);
    if (!c) return base::Fail(vault::GetFailed(c.error()));
    return c;
  }

 private:
  std::optional<local::LocalVault> vault_;
};

// Lower-cases, then trims, so " Web " becomes "web".
std::string normalTag(std::string_view tag) { return base::TrimSpace(base::Lower(tag)); }

// A failure of a block of the targets file, named with the block and the
// line of the attribute it comes from: "target prod (targets.hcl:4): cause".
base::Error blockFailure(std::string_view block, const hcl::Range& at, const base::Error& cause) {
  std::string label(block);
  // A range without a file name leaves the label as the block alone.
  if (!at.filename.empty()) label += " (" + FileLine(at) + ")";
  return base::Wrap(label, cause);
}

// A copy of every target starts from this.
base::Result<Target> defaultsOf(const std::optional<hclx::HCLTargetDefaults>& d, CredentialSource& vault) {
  // Without a defaults block every target starts from an empty Target.
  Target t;
  if (!d) return t;
  if (d->Tags) t.Tags = *d->Tags;
  t.DialTimeout = d->DialTimeout;
  t.ConnectTimeout = d->ConnectTimeout;
  if (d->CredentialName) {
    auto c = vault.Get(*d->CredentialName);
    if (!c) return base::Fail(blockFailure("target_defaults", d->CredentialRange, c.error()));
    t.Credential = std::move(*c);
  }
  // Default tags are normalised and noted first, so NoteTagPlace gives them the defaults' place
  // even if a target block names them too.
  for (auto& tag : t.Tags) {
    tag = normalTag(tag);
    t.NoteTagPlace(tag, FileLine(d->TagsRange));
  }
  return t;
}

// t arrives as a copy of the defaults, so any field this block leaves unset keeps its default.
base::Result<Target> targetOf(const hclx::HCLTarget& h, Target t, CredentialSource& vault, const TagTree& tree) {
  t.Name = h.Name;
  t.FQDN = h.FQDN ? *h.FQDN : h.Name;
  if (h.Database) t.Database = *h.Database;
  // Forced tags replace the default tags exactly as written. Otherwise the block's tags are
  // appended to the defaults through AddTag.
  if (h.ForceTags.value_or(false)) {
    t.ForceTags = true;
    if (h.Tags) t.Tags = *h.Tags;
  } else if (h.Tags) {
    for (const auto& tag : *h.Tags) t.AddTag(tag);
  }
  // Forced tags are noted as written, and others in the normalised form AddTag stored.
  if (h.Tags)
    for (const auto& tag : *h.Tags) t.NoteTagPlace(t.ForceTags ? tag : normalTag(tag), FileLine(h.TagsRange));
  if (h.Skip) t.Skip = *h.Skip;
  if (h.AG) t.AG = *h.AG;
  // The time-outs override the defaults only when the block sets them.
  if (h.ConnectTimeout) t.ConnectTimeout = h.ConnectTimeout;
  if (h.DialTimeout) t.DialTimeout = h.DialTimeout;
  if (h.CredentialName) {
    auto c = vault.Get(*h.CredentialName);
    if (!c) return base::Fail(blockFailure("target " + h.Name, h.CredentialRange, c.error()));
    t.Credential = std::move(*c);
  }
  // Clients write a port after a comma; the address takes it after a colon.
  std::replace(t.FQDN.begin(), t.FQDN.end(), ',', ':');
  // A failed expansion is reported at the tags attribute, or at the block's definition when that
  // range has no file name.
  if (!t.ForceTags) {
    auto tags = tree.GetTagResults(t.Tags);
    if (!tags)
      return base::Fail(blockFailure("target " + h.Name, h.TagsRange.filename.empty() ? h.DefRange : h.TagsRange,
                                     base::Wrap("rt.gettagresults", tags.error())));
    t.Tags = std::move(*tags);
    // Runs after expansion, so a child tag already noted elsewhere keeps its earlier place.
    t.NoteChildPlaces(tree);
  }
  return t;
}

}  // namespace

conhelm::Connection Target::ConnectionDB(std::string_view database) const {
  conhelm::Connection c;
  c.FQDN = FQDN;
  c.Database = std::string(database);
  c.DialTimeout = DialTimeout.value_or(0);
  c.ConnectTimeout = ConnectTimeout.value_or(0);
  if (Credential) {
    c.User = Credential->Login;
    c.Password = Credential->Password;
  }
  return c;
}

conhelm::Connection Target::Connection() const { return ConnectionDB(Database); }

bool Target::HasTag(std::string_view tag) const {
  return std::any_of(Tags.begin(), Tags.end(), [&](const std::string& t) { return base::EqualFold(t, tag); });
}

void Target::AddTag(std::string_view tag) {
  std::string t = normalTag(tag);
  // The check runs after normalising, so "Web" and "web " end up as a single "web".
  if (std::find(Tags.begin(), Tags.end(), t) == Tags.end()) Tags.push_back(std::move(t));
}

void Target::NoteTagPlace(std::string_view tag, const std::string& place) {
  // Keys are folded, emplace keeps the first place noted, and an empty place is never stored.
  if (!place.empty()) TagPlaces.emplace(base::Fold(tag), place);
}

void Target::NoteChildPlaces(const TagTree& tree) {
  for (const auto& tag : Tags)
    if (auto it = tree.Children.find(tag); it != tree.Children.end())
      for (const auto& child : it->second) {
        auto place = tree.Places.find(tag);
        // Prefers the tag's line from Places, falling back to its file when that entry is missing
        // or empty.
        NoteTagPlace(child, place != tree.Places.end() && !place->second.empty() ? place->second : tree.FileOf(tag));
      }
}

base::Result<std::vector<Target>> parseTargets(std::string_view src, const std::string& filename,
                                               const TagTree& tree) {
  auto file = hclx::ParseTargetFile(src, filename);
  if (!file) return base::Fail(base::Wrap("hclx.parsetargetfile", file.error()));
  CredentialSource vault;
  auto defaults = defaultsOf(file->Defaults, vault);
  if (!defaults) return base::Fail(defaults.error());
  std::vector<Target> out;
  out.reserve(file->Targets.size());
  for (const auto& h : file->Targets) {
    // Each target gets its own copy of the defaults.
    auto t = targetOf(h, *defaults, vault, tree);
    if (!t) return base::Fail(t.error());
    out.push_back(std::move(*t));
  }
  return out;
}

base::Result<std::vector<Target>> GetTargets(const std::string& filename, const TagTree& tree) {
  // A read failure is returned as ReadFileRaw gave it.
  auto src = ReadFileRaw(filename);
  if (!src) return base::Fail(src.error());
  auto targets = parseTargets(*src, filename, tree);
  if (!targets) return base::Fail(base::Wrap("parseTargets", targets.error()));
  return targets;
}

}  // namespace tessaro::vorn
