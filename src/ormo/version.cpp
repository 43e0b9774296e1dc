#include <charconv>
#include <vector>

#include "base/format.h"
#include "ormo/server.h"

namespace tessaro::ormo {
namespace {

// One supported release: its major version, name, highest level and the
// levels it accepts.
struct Release {
  std::string_view major;
  std::string_view name;
  int max_compat;
  std::vector<int> levels;
};

const std::vector<Release>& Releases() {
  static const std::vector<Release> releases = {
      {"8", "2000", 80, {80}},
      {"9", "2005", 90, {90, 80}},
      {"10", "2008", 100, {100, 90, 80}},
      {"11", "2012", 110, {110, 100, 90}},
      {"12", "2014", 120, {120, 110, 100}},
      {"13", "2016", 130, {130, 120, 110, 100}},
      {"14", "2017", 140, {140, 130, 120, 110, 100}},
      {"15", "2019", 150, {150, 140, 130, 120, 110, 100}},
      {"16", "2022", 160, {160, 150, 140, 130, 120, 110, 100}},
      // The 17.x engine (Azure SQL Database, managed instances, the release
      // after 2022): the name the version filter knows it by.
      {"17", "vNext", 170, {170, 160, 150, 140, 130, 120, 110, 100}},
  };
  return releases;
}

// The parts of the product version; fails without a handle or version.
base::Result<std::vector<std::string_view>> Parts(const Server* s) {
  if (s == nullptr) return base::Fail(base::New("server is nil "));
  if (s->ProductVersion.empty()) return base::Fail(base::New("product version is empty"));
  std::vector<std::string_view> parts;
  std::string_view v = s->ProductVersion;
  for (;;) {
    size_t dot = v.find('.');
    parts.push_back(v.substr(0, dot));
    if (dot == std::string_view::npos) break;
    v.remove_prefix(dot + 1);
  }
  return parts;
}

// The release of an edition whose product version does not tell it, or
// null. SERVERPROPERTY's documentation: the version properties are wrong
// for Azure SQL Database, and it and SQL Managed Instance report
// 12.0.2000.8 whatever engine they run; they run the newest engine, so
// theirs is the newest release this program knows.
const Release* editionRelease(const Server* s) {
  if (s == nullptr || (s->EngineEdition != EditionSQLDatabase && s->EngineEdition != EditionManaged)) return nullptr;
  return &Releases().back();
}

// The release of the handle's version (null for one not in the table);
// short_text heads the message for a version with fewer than three parts.
base::Result<const Release*> Find(const Server* s, std::string_view short_text) {
  if (const Release* r = editionRelease(s)) return r;
  auto parts = Parts(s);
  if (!parts) return base::Fail(parts.error());
  if (parts->size() < 3) return base::Fail(base::Errorf("%s: %s", short_text, s->ProductVersion));
  for (const Release& r : Releases()) {
    if (r.major == (*parts)[0]) return &r;
  }
  return nullptr;
}

}  // namespace

base::Result<int> MajorVersion(const Server* s) {
  std::string_view first;
  if (const Release* r = editionRelease(s)) {
    first = r->major;
  } else {
    auto parts = Parts(s);
    if (!parts) return base::Fail(parts.error());
    if (parts->size() < 3) return base::Fail(base::Errorf("unsupported version: %s", s->ProductVersion));
    first = (*parts)[0];
  }
  int n = 0;
  auto [end, ec] = std::from_chars(first.data(), first.data() + first.size(), n);
  if (first.empty() || ec != std::errc() || end != first.data() + first.size()) {
    return base::Fail(base::Errorf("invalid number: %q", first));
  }
  return n;
}

base::Result<std::string> ProductVersionString(const Server* s) {
  auto r = Find(s, "unexpected version");
  if (!r) return base::Fail(r.error());
  if (*r != nullptr) return std::string((*r)->name);
  return base::Fail(base::Errorf("unsupported version: %s", s->ProductVersion));
}

std::vector<std::string_view> ReleaseNames() {
  std::vector<std::string_view> out;
  for (const Release& r : Releases()) out.push_back(r.name);
  return out;
}

base::Result<int> MaxCompat(const Server* s) {
  auto r = Find(s, "unknown version");
  if (!r) return base::Fail(r.error());
  if (*r == nullptr) return base::Fail(base::Errorf("unknown version: %s", s->ProductVersion));
  return (*r)->max_compat;
}

base::Result<std::vector<int>> CompatLevels(const Server* s) {
  auto r = Find(s, "unexpected version");
  if (!r) return base::Fail(r.error());
  if (*r == nullptr) return base::Fail(base::Errorf("unknown version: %s", s->ProductVersion));
  return (*r)->levels;
}

base::Error ValidCompat(const Server* s, int level) {
  auto levels = CompatLevels(s);
  if (!levels) return levels.error();
  for (int l : *levels) {
    if (l == level) return {};
  }
  return base::Errorf("invalid level: %d", level);
}

bool KnownCompat(std::int64_t level) {
  for (const Release& r : Releases())
    for (int l : r.levels)
      if (l == level) return true;
  return false;
}

base::Result<int> Server::MajorVersion() const { return ormo::MajorVersion(this); }
base::Result<std::string> Server::ProductVersionString() const { return ormo::ProductVersionString(this); }
base::Result<int> Server::MaxCompat() const { return ormo::MaxCompat(this); }
base::Error Server::ValidCompat(int level) const { return ormo::ValidCompat(this, level); }

}  // namespace tessaro::ormo
