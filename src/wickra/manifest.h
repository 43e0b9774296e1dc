#pragma once
// The release manifest: a signed JSON document on the download server that
// lists the published releases of the program by channel. The signature
// covers a canonical re-encoding of the decoded releases, so white space,
// key order and the spelling of a version do not change what is signed.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "pkg/dates/time.h"
#include "wickra/semver.h"

namespace tessaro::wickra {

/// The channel of regular releases.
inline constexpr std::string_view ChannelStable = "stable";

/// One published release.
struct Release {
  std::string Channel;      // compared exactly, case included
  Semver Version;
  std::string App;
  std::string File;         // path of the executable under the download base address
  std::string Checksum;     // SHA-256 of the executable, 64 hexadecimal digits; may be empty
  dates::Time Date;         // zero (0001-01-01T00:00:00Z) when the manifest gives none
  std::string Description;  // may be empty
  std::string Commit;       // may be empty

  /// The listing line: "channel: beta    version: 1.2.3  (2024-03-05
  /// 14:07:09) => apps/tessaro/tessaro (abcdef0)".
  std::string String() const;

  /// The address of the release file: base's path joined with File and
  /// cleaned; base's query and fragment are kept. Fails "url.parse" for a
  /// base that is not an absolute address.
  base::Result<std::string> URL(std::string_view base) const;
};

/// The time a release without a date carries: 0001-01-01T00:00:00Z.
dates::Time ZeroTime();

/// A verified manifest.
struct Manifest {
  std::int64_t Version = 0;       // format version of the document, never checked
  std::vector<Release> Releases;  // in document order
  bool NullPayload = false;       // the payload was JSON null rather than a list

  /// The releases of channel (exact match) in document order.
  std::vector<Release> GetReleases(std::string_view channel) const;

  /// The highest version of channel; the first of equal ones. Fails with
  /// "no releases: channel: %s" when the channel has no release above 0.0.0.
  base::Result<Release> GetLatest(std::string_view channel) const;

  /// The first release of channel whose version has the precedence of
  /// version. Fails with "not found: channel: %s version: %s".
  base::Result<Release> GetRelease(std::string_view channel, const Semver& version) const;

  /// The bytes the signature signs (see CanonicalPayload).
  base::Result<std::string> CanonicalPayload() const;

  /// SHA-256 of CanonicalPayload; fails "json.marshal.releases".
  base::Result<std::string> payloadHash() const;
};

/// A decoded but not yet verified document.
struct Document {
  Manifest manifest;
  std::string signature;  // base64 text; empty when the document has none
};

/// Decodes the document (failure "json.unmarshal.manifest") and its
/// payload (failure "json.unmarshal.payload"; a release without a valid
/// version fails it too). Nothing is verified.
base::Result<Document> parseManifest(std::string_view data);

/// Decodes the document, checks its signature with the PEM public key and
/// returns the manifest. Decoding and hashing failures are wrapped
/// "parsemanifest"; the key's "decodepubkey"; the signature text's
/// "base64.decodestring" and "json.unmarshal.signature"; a signature that
/// does not match is ErrInvalidSignature. On failure nothing may be used.
base::Result<Manifest> ParseManifest(std::string_view data, std::string_view public_key_pem);

/// The JSON string literal of s in the canonical payload: quote and
/// backslash escaped, \b \f \n \r \t, other controls and < > & as \u00XX,
/// U+2028 and U+2029 as escapes, each invalid UTF-8 byte as \ufffd.
std::string CanonicalString(std::string_view s);

}  // namespace tessaro::wickra
