/*
 * Each function wraps the failure of the call beneath it with its own label and passes a success
 * through unchanged. Download works out the proxy from the client's settings before the request,
 * so the request follows the same rules that ProxyTrace reports. Install sets the options so that
 * Apply checks the body against the SHA-256 digest before the target is touched.
 */
#include "update/flow.h"

#include "base/encoding.h"

namespace tessaro::update {

base::Result<std::string> Client::Download(const std::string& url) const {
  auto proxy_url = ProxyFor(proxy, url);
  if (!proxy_url) return base::Fail(base::Wrap("http.get", proxy_url.error()));
  HTTPOptions opts;
  opts.ca_file = ca_file;
  // An empty string here means a direct connection; an unset proxy would let libcurl read the
  // environment on its own.
  opts.proxy = *proxy_url;
  auto resp = Get(url, opts);
  if (!resp) return base::Fail(base::Wrap("http.get", resp.error()));
  if (base::Error err = CheckStatus(*resp)) return base::Fail(err);
  return std::move(resp->body);
}

base::Result<std::string> ManifestURL(std::string_view base) {
  wickra::Release manifest;
  manifest.File = "apps/tessaro/manifest.json";
  return manifest.URL(base);
}

base::Result<wickra::Manifest> GetManifest(const Client& client, std::string_view base,
                                           std::string_view public_key_pem) {
  auto url = ManifestURL(base);
  if (!url) return base::Fail(url.error());
  auto body = client.Download(*url);
  if (!body) return base::Fail(body.error());
  auto m = wickra::ParseManifest(*body, public_key_pem);
  if (!m) return base::Fail(base::Wrap("wickra.parsemanifest", m.error()));
  return m;
}

wickra::Semver CurrentVersion(std::string_view version_text) {
  return wickra::ParseSemver(version_text).value_or(wickra::Semver{});
}

base::Result<Plan> Choose(const wickra::Manifest& m, std::string_view channel, std::string_view version,
                          const wickra::Semver& current) {
  Plan plan;
  if (!version.empty()) {
    auto want = wickra::ParseSemver(version);
    if (!want) return base::Fail(base::Wrap("invalid version", want.error()));
    auto r = m.GetRelease(channel, *want);
    if (!r) return base::Fail(base::Wrap("no matching release found", r.error()));
    plan.release = std::move(*r);
    // Only a strictly higher current version is a rollback: asking for 1.2.0 while running 1.3.0
    // gives Compare > 0, while asking for the running version is neither a rollback nor an error.
    plan.rolling_back = wickra::Compare(current, *want) > 0;
    return plan;
  }
  auto r = m.GetLatest(channel);
  if (!r) return base::Fail(base::Wrap("m.getlatest", r.error()));
  plan.release = std::move(*r);
  // An equal version counts as up to date: latest 1.3.0 while running 1.3.0 is up to date, 1.3.1
  // is not; the release is kept either way.
  plan.up_to_date = wickra::Compare(plan.release.Version, current) <= 0;
  return plan;
}

base::Result<std::string> ReleaseURL(const wickra::Release& r, std::string_view base) {
  auto url = r.URL(base);
  if (!url) return base::Fail(base::Wrap("unable to parse file name: r.url", url.error()));
  return url;
}

base::Result<std::string> DecodeChecksum(const wickra::Release& r) {
  auto sum = base::HexDecode(r.Checksum);
  if (!sum) return base::Fail(base::Wrap("hex.decodestring", sum.error()));
  return sum;
}

ApplyError Install(std::string_view body, const std::string& checksum, const std::string& target) {
  Options opts;
  opts.TargetPath = target;
  opts.Checksum = checksum;
  opts.Hash = "SHA256";
  return Apply(body, opts);
}

base::Error InstallFailure(const ApplyError& e) {
  // The restore error only picks the label; the wrapped text is always e.err.
  return base::Wrap(RollbackError(e) ? "upd.rollback" : "upd.apply", e.err);
}

}  // namespace tessaro::update
