#pragma once
// Semantic versions as release manifests write them, read leniently (a
// leading "v", a missing minor or patch counting as 0): the program's one
// semantic-version implementation under the names the manifest code uses.

#include <string_view>

#include "base/error.h"
#include "pkg/semver/semver.h"

namespace tessaro::wickra {

using Semver = semver::Version;

/// Reads text as a version; the error names the text and what is wrong.
inline base::Result<Semver> ParseSemver(std::string_view text) { return semver::ParseLenient(text); }

/// Semantic-version precedence; build metadata plays no part.
using semver::Compare;

}  // namespace tessaro::wickra
