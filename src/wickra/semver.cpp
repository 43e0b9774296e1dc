/*
 * Parses and orders semantic versions. ParseSemver splits off build metadata, then the
 * pre-release, then reads up to three numeric core fields. Compare orders by the core fields and
 * then by pre-release identifiers, ignoring metadata. The helpers split on dots, validate
 * identifiers and compare them one by one.
 */
#include "wickra/semver.h"

#include <charconv>
#include <vector>

namespace tessaro::wickra {
namespace {

const base::Error& invalid() {
  static const base::Error err = base::New("invalid semantic version");
  return err;
}

bool isDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool readNumber(std::string_view s, std::uint64_t& out) {
  if (!isDigits(s)) return false;
  // Digits were checked first, so from_chars fails only on a value above the uint64 range, and
  // that rejects the version.
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && ptr == s.data() + s.size();
}

std::vector<std::string_view> splitDots(std::string_view s) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t dot = s.find('.', start);
    // Every dot starts a new part, so "a..b" gives "a", "" and "b", and an empty text gives one
    // empty part.
    parts.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// Identifiers of a pre-release or build metadata: non-empty, of
// [0-9A-Za-z-]; numeric pre-release identifiers have no leading zero.
bool validIdentifiers(std::string_view s, bool pre) {
  for (std::string_view id : splitDots(s)) {
    if (id.empty()) return false;
    for (char c : id) {
      bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
      if (!ok) return false;
    }
    if (pre && isDigits(id) && id.size() > 1 && id[0] == '0') return false;
  }
  return true;
}

int compareIdentifiers(std::string_view a, std::string_view b) {
  bool na = isDigits(a), nb = isDigits(b);
  if (na && nb) {
    // Numeric identifiers without leading zeros: the longer is larger.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  }
  // A numeric identifier ranks below an alphanumeric one, so "1" < "alpha".
  if (na != nb) return na ? -1 : 1;
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int comparePre(std::string_view a, std::string_view b) {
  if (a == b) return 0;
  // A version without a pre-release ranks above one with it, so 1.0.0 > 1.0.0-rc.1.
  if (a.empty()) return 1;
  if (b.empty()) return -1;
  auto pa = splitDots(a), pb = splitDots(b);
  for (size_t i = 0; i < pa.size() && i < pb.size(); ++i)
    if (int c = compareIdentifiers(pa[i], pb[i])) return c;
  if (pa.size() == pb.size()) return 0;
  // When all shared identifiers are equal, the longer list is greater, so alpha < alpha.1.
  return pa.size() < pb.size() ? -1 : 1;
}

}  // namespace

std::string Semver::String() const {
  std::string s = std::to_string(Major) + "." + std::to_string(Minor) + "." + std::to_string(Patch);
  if (!Pre.empty()) s += "-" + Pre;
  if (!Meta.empty()) s += "+" + Meta;
  return s;
}

base::Result<Semver> ParseSemver(std::string_view text) {
  Semver v;
  std::string_view s = text;
  if (!s.empty() && (s[0] == 'v' || s[0] == 'V')) s.remove_prefix(1);
  // Metadata is cut at the first '+' before any '-' is looked for, so 1.0.0+build-5 has no
  // pre-release.
  if (size_t plus = s.find('+'); plus != std::string_view::npos) {
    v.Meta = std::string(s.substr(plus + 1));
    if (!validIdentifiers(v.Meta, false)) return base::Fail(invalid());
    s = s.substr(0, plus);
  }
  if (size_t dash = s.find('-'); dash != std::string_view::npos) {
    v.Pre = std::string(s.substr(dash + 1));
    if (!validIdentifiers(v.Pre, true)) return base::Fail(invalid());
    s = s.substr(0, dash);
  }
  // Missing minor or patch fields keep their initial values. An empty core, as in "" or "v", fails
  // in readNumber.
  auto core = splitDots(s);
  if (core.size() > 3) return base::Fail(invalid());
  std::uint64_t* fields[] = {&v.Major, &v.Minor, &v.Patch};
  for (size_t i = 0; i < core.size(); ++i)
    if (!readNumber(core[i], *fields[i])) return base::Fail(invalid());
  return v;
}

int Compare(const Semver& a, const Semver& b) {
  if (a.Major != b.Major) return a.Major < b.Major ? -1 : 1;
  if (a.Minor != b.Minor) return a.Minor < b.Minor ? -1 : 1;
  if (a.Patch != b.Patch) return a.Patch < b.Patch ? -1 : 1;
  return comparePre(a.Pre, b.Pre);
}

}  // namespace tessaro::wickra
