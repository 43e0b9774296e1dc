#include "pkg/build/build.h"

#include <chrono>

#include "base/format.h"
#include "pkg/dates/civil.h"

namespace tessaro::build {

dates::Time ParseBuilt(std::string_view text) {
  // Only the exact written form counts: seconds and a ±hh:mm offset.
  bool shaped = text.size() == 25 && text[10] == 'T' && (text[19] == '+' || text[19] == '-') && text[22] == ':';
  if (shaped) {
    if (auto t = dates::ParseRFC3339(text)) return *t;
  }
  dates::Time zero;
  zero.utc = std::chrono::sys_seconds(dates::civil::Midnight(1, 1, 1)) + std::chrono::hours(48);
  return zero;
}

std::string FormatBuilt(const dates::Time& t) {
  std::string s = dates::FormatRFC3339(t);
  // FormatRFC3339 writes "Z" for a zero offset; the build form keeps digits.
  if (!s.empty() && s.back() == 'Z') {
    s.pop_back();
    s += "+00:00";
  }
  return s;
}

dates::Time Built() { return ParseBuilt(builtFlag); }

semver::Version Semver() {
  auto v = semver::ParseLenient(versionFlag);
  return v ? *v : semver::Version{};
}

std::string WhatsNewPage(bool beta) { return std::string(beta ? betaDocsSite : docsSite) + "/docs/whats-new/"; }

std::string RoleChangesPage() { return std::string(docsSite) + "/docs/whats-new/role-changes/"; }

}  // namespace tessaro::build
