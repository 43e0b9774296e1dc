/*
 * Reads semantic version texts, prints them back and orders them. Parse and ParseLenient both go
 * through labelled, which calls read and wraps any failure with the text as the caller gave it.
 * read takes off the build part after the first '+', then the pre-release part after the first '-'
 * of what is left, then checks the dot-separated core numbers. Compare looks only at the core
 * numbers and the pre-release identifiers, never at the build list.
 */
#include "pkg/semver/semver.h"

#include <algorithm>

#include "base/format.h"
#include "base/utf8.h"

namespace tessaro::semver {
namespace {

bool allDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool identChars(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// The result always has at least one part: "" gives one empty part and "a..b" gives a, an empty
// part and b. Empty identifiers therefore reach the checks and are refused.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    size_t at = s.find(sep);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

// A number of the version core; leading zeros refused unless lenient.
base::Error number(std::string_view part, const char* which, bool lenient, std::uint64_t& out) {
  if (!allDigits(part)) return base::Errorf("%s number %s is not a number", which, base::Quote(part));
  if (!lenient && part.size() > 1 && part[0] == '0')
    return base::Errorf("%s number %s has a leading zero", which, base::Quote(part));
  out = 0;
  for (char c : part) {
    std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // out*10+d fits only while out is at most (UINT64_MAX-d)/10, so this test runs before the
    // multiplication could wrap.
    if (out > (UINT64_MAX - d) / 10) return base::Errorf("%s number %s is too large", which, base::Quote(part));
    out = out * 10 + d;
  }
  return {};
}

base::Error identifiers(std::string_view text, const char* what, bool numericRule, std::vector<std::string>& out) {
  for (std::string_view id : split(text, '.')) {
    if (!identChars(id)) return base::Errorf("%s identifier %s is empty or not alphanumeric", what, base::Quote(id));
    // Only pre-release identifiers keep this rule; build identifiers such as "007" pass.
    if (numericRule && allDigits(id) && id.size() > 1 && id[0] == '0')
      return base::Errorf("%s identifier %s has a leading zero", what, base::Quote(id));
    out.emplace_back(id);
  }
  return {};
}

base::Result<Version> read(std::string_view text, bool lenient) {
  std::string_view s = text;
  Version v;
  // The '+' is found first, so a '-' inside the build part ("1.0.0+a-b") never starts a
  // pre-release.
  if (size_t plus = s.find('+'); plus != std::string_view::npos) {
    if (auto err = identifiers(s.substr(plus + 1), "build", false, v.build)) return base::Fail(err);
    s = s.substr(0, plus);
  }
  // The first '-' starts the pre-release, so "1.0.0-rc-1" has the single identifier rc-1.
  if (size_t dash = s.find('-'); dash != std::string_view::npos) {
    if (auto err = identifiers(s.substr(dash + 1), "pre-release", true, v.pre)) return base::Fail(err);
    s = s.substr(0, dash);
  }
  std::vector<std::string_view> core = split(s, '.');
  // Lenient reading accepts one or two numbers, and the missing ones stay 0 from Version's
  // defaults. An empty core gives one empty part, which number refuses.
  if (core.size() > 3 || (!lenient && core.size() != 3)) return base::Fail(base::New("not major.minor.patch"));
  const char* names[] = {"major", "minor", "patch"};
  std::uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
  for (size_t i = 0; i < core.size(); ++i)
    if (auto err = number(core[i], names[i], lenient, *fields[i])) return base::Fail(err);
  return v;
}

// read, with the error labelled by the text as given.
base::Result<Version> labelled(std::string_view given, std::string_view text, bool lenient) {
  auto v = read(text, lenient);
  if (!v) return base::Fail(base::Wrap(base::Sprintf("version %s", base::Quote(given)), v.error()));
  return v;
}

}  // namespace

std::string Version::String() const {
  std::string out = base::Sprintf("%d.%d.%d", major, minor, patch);
  for (size_t i = 0; i < pre.size(); ++i) out.append(i == 0 ? "-" : ".").append(pre[i]);
  for (size_t i = 0; i < build.size(); ++i) out.append(i == 0 ? "+" : ".").append(build[i]);
  return out;
}

base::Result<Version> Parse(std::string_view text) { return labelled(text, text, false); }

base::Result<Version> ParseLenient(std::string_view text) {
  std::string trimmed = base::TrimSpace(text);
  std::string_view s = trimmed;
  // The 'v' is dropped after trimming, but the error still quotes the text as given.
  if (!s.empty() && (s[0] == 'v' || s[0] == 'V')) s.remove_prefix(1);
  return labelled(text, s, true);
}

std::strong_ordering Compare(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A version without pre-release identifiers ranks above one with them: 1.0.0 > 1.0.0-rc.1.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  for (size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i) {
    const std::string& x = a.pre[i];
    const std::string& y = b.pre[i];
    bool xn = allDigits(x), yn = allDigits(y);
    if (xn && yn) {
      // Numeric identifiers carry no leading zeros, so length orders them first.
      if (auto c = x.size() <=> y.size(); c != 0) return c;
    } else if (xn != yn) {
      // A numeric identifier ranks below an alphanumeric one: 1 < alpha.
      return xn ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    // Digit strings of equal length compare in numeric order this way, and other identifiers
    // compare in byte order.
    if (int c = x.compare(y); c != 0) return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
  }
  // When all shared identifiers are equal, the longer list ranks higher: 1.0.0-alpha <
  // 1.0.0-alpha.1.
  return a.pre.size() <=> b.pre.size();
}

}  // namespace tessaro::semver
