/*
 * Implements the Release and Manifest methods: a release's listing line, its download address
 * built with libcurl's URL API, and lookups over Releases in document order. The lookups compare
 * versions with Compare, so build metadata never tells two releases apart.
 */
#include <curl/curl.h>

#include <memory>

#include "base/format.h"
#include "base/path.h"
#include "pkg/dates/date.h"
#include "wickra/manifest.h"

namespace tessaro::wickra {
namespace {

using URLHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

base::Error urlError(CURLUcode code) { return base::New(curl_url_strerror(code)); }

// A part of a parsed address, percent-decoded; empty when it has none.
std::string urlPart(CURLU* u, CURLUPart part, unsigned flags) {
  char* text = nullptr;
  // A part the address lacks and a failed read both yield an empty string rather than an error, so
  // callers treat them alike.
  if (curl_url_get(u, part, &text, flags) != CURLUE_OK) return {};
  std::string out(text);
  curl_free(text);
  return out;
}

}  // namespace

std::string Release::String() const {
  using namespace std::chrono;
  local_seconds wall = Date.Wall();
  dates::Date day = dates::DateOf(Date);
  // The time of day is the wall clock minus its midnight; for example, 14:07:09 splits into hours
  // 14, minutes 7 and seconds 9.
  hh_mm_ss<seconds> clock(wall - floor<days>(wall));
  std::string when = base::Sprintf("%04d-%02d-%02d %02d:%02d:%02d", day.Year, day.Month, day.Day,
                                   clock.hours().count(), clock.minutes().count(), clock.seconds().count());
  // Takes the first seven digits; a shorter or empty checksum is taken whole.
  std::string sum = Checksum.substr(0, 7);
  return base::Sprintf("channel: %-6v  version: %-6v (%v) => %s (%s)", Channel, Version.String(), when, File, sum);
}

base::Result<std::string> Release::URL(std::string_view base) const {
  URLHandle u(curl_url(), curl_url_cleanup);
  if (!u) return base::Fail(base::Wrap("url.parse", base::New("out of memory")));
  std::string text(base);
  if (CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, text.c_str(), 0); rc != CURLUE_OK)
    return base::Fail(base::Wrap("url.parse", urlError(rc)));
  // The base path is read decoded and later set with CURLU_URLENCODE, so escapes already in base
  // are not encoded twice.
  std::string path = base::CleanPath(urlPart(u.get(), CURLUPART_PATH, CURLU_URLDECODE) + "/" + File);
  if (path.empty() || path[0] != '/') path = "/" + path;
  if (CURLUcode rc = curl_url_set(u.get(), CURLUPART_PATH, path.c_str(), CURLU_URLENCODE); rc != CURLUE_OK)
    return base::Fail(base::Wrap("url.parse", urlError(rc)));
  return urlPart(u.get(), CURLUPART_URL, 0);
}

std::vector<Release> Manifest::GetReleases(std::string_view channel) const {
  std::vector<Release> out;
  for (const Release& r : Releases)
    if (r.Channel == channel) out.push_back(r);
  return out;
}

base::Result<Release> Manifest::GetLatest(std::string_view channel) const {
  const Release* best = nullptr;
  Semver floor;
  for (const Release& r : Releases) {
    if (r.Channel != channel) continue;
    // The comparison is strictly greater. An equal later version never displaces the first, and
    // nothing that is not above the default-made floor (0.0.0, or a 0.0.0 pre-release) is ever
    // chosen.
    if (Compare(r.Version, best ? best->Version : floor) > 0) best = &r;
  }
  if (best == nullptr) return base::Fail(base::Errorf("no releases: channel: %s", channel));
  return *best;
}

base::Result<Release> Manifest::GetRelease(std::string_view channel, const Semver& version) const {
  for (const Release& r : Releases)
    if (r.Channel == channel && Compare(r.Version, version) == 0) return r;
  return base::Fail(base::Errorf("not found: channel: %s version: %s", channel, version.String()));
}

}  // namespace tessaro::wickra
