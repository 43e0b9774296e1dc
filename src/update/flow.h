#pragma once
// The steps of a self-update, as the update command runs them: fetch and
// verify the manifest, choose a release, download its file and install it
// over the running executable. Each step returns its error with the label
// the command reports; the command logs between the steps.

#include <string>
#include <string_view>

#include "base/error.h"
#include "update/apply.h"
#include "update/http.h"
#include "update/proxy.h"
#include "wickra/manifest.h"

namespace tessaro::update {

/// The HTTP side of an update: one set of settings for every request.
struct Client {
  /// Trusted certificates instead of the system's (test copies only).
  std::string ca_file;
  /// The proxy settings requests follow; ProxyTrace shows the same.
  ProxyConfig proxy = ProxyFromEnvironment();

  /// The body of a GET of url, status 200 only. A transfer failure is
  /// wrapped "http.get"; another status gives "unexpected HTTP status N".
  base::Result<std::string> Download(const std::string& url) const;
};

/// The manifest's address: base's path joined with apps/tessaro/
/// manifest.json. Fails "url.parse".
base::Result<std::string> ManifestURL(std::string_view base);

/// Fetches the manifest under base and verifies it with the PEM key.
/// Failures: "url.parse", "http.get", the status, "wickra.parsemanifest".
base::Result<wickra::Manifest> GetManifest(const Client& client, std::string_view base,
                                           std::string_view public_key_pem);

/// The program's own version text as a semantic version; 0.0.0 when it is
/// none.
wickra::Semver CurrentVersion(std::string_view version_text);

/// What an update would do.
struct Plan {
  bool up_to_date = false;    // no version asked and the latest is not newer
  bool rolling_back = false;  // the asked version is lower than the current one
  wickra::Release release;    // the chosen release (the latest when up to date)
};

/// Chooses the release of channel: version's exact release when version is
/// not empty (failures "invalid version", "no matching release found"),
/// else the latest (failure "m.getlatest").
base::Result<Plan> Choose(const wickra::Manifest& m, std::string_view channel, std::string_view version,
                          const wickra::Semver& current);

/// The address of the release file; fails "unable to parse file name: r.url".
base::Result<std::string> ReleaseURL(const wickra::Release& r, std::string_view base);

/// The release's checksum as bytes (empty when it has none, so that the
/// replacement refuses it); fails "hex.decodestring".
base::Result<std::string> DecodeChecksum(const wickra::Release& r);

/// Replaces target (the running executable when empty) with body, checked
/// against the SHA-256 checksum.
ApplyError Install(std::string_view body, const std::string& checksum, const std::string& target = {});

/// The error a failed install ends the command with: wrapped
/// "upd.rollback" when the restore failed too, else "upd.apply".
base::Error InstallFailure(const ApplyError& e);

}  // namespace tessaro::update
