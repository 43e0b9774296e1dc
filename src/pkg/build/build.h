#pragma once
// What the build fixed: the version, the source revision, the commit time
// and the documentation site's addresses, with that time and version
// read into values.

#include <string>
#include <string_view>

#include "pkg/dates/time.h"
#include "pkg/semver/semver.h"

namespace tessaro::build {

/// The version, a semantic version such as "1.44.0".
extern const char* const versionFlag;
/// The source revision's tag text (git describe).
extern const char* const commitFlag;
/// The time of the commit built (SOURCE_DATE_EPOCH when it was set;
/// outside a checkout, the first build's time in its folder), not the
/// time of the build: "YYYY-MM-DDTHH:MM:SS" and the UTC offset as ±hh:mm.
extern const char* const builtFlag;
/// The base addresses of the documentation site and of its beta site.
extern const char* const docsSite;
extern const char* const betaDocsSite;

/// The time read from builtFlag; see ParseBuilt.
dates::Time Built();

/// versionFlag read as a semantic version, leniently; 0.0.0 when it does not
/// read.
semver::Version Semver();

/// text read as a build time with its offset; when it does not read, the
/// zero time plus 48 hours (0001-01-03T00:00:00 UTC).
dates::Time ParseBuilt(std::string_view text);

/// A build time in the form of builtFlag; a zero offset is "+00:00".
std::string FormatBuilt(const dates::Time& t);

/// The documentation site's "what's new" page on the regular or the beta
/// site.
std::string WhatsNewPage(bool beta);

/// The documentation site's page on the role changes of release 1.39.
std::string RoleChangesPage();

}  // namespace tessaro::build
