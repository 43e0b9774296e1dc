#pragma once
// Semantic versions as release manifests write them: major.minor.patch with
// an optional pre-release after "-" and build metadata after "+", read
// leniently (a leading "v", a missing minor or patch counting as 0).

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tessaro::wickra {

/// A semantic version. Precedence ignores the build metadata.
struct Semver {
  std::uint64_t Major = 0;
  std::uint64_t Minor = 0;
  std::uint64_t Patch = 0;
  std::string Pre;   // dot-separated identifiers, without the "-"
  std::string Meta;  // dot-separated identifiers, without the "+"

  /// The canonical text: "1.2.0", "1.3.0-beta.1", "1.4.0+build2".
  std::string String() const;
};

/// Reads text as a version. Fails with "invalid semantic version" for
/// anything else: an empty part, a number with a leading zero in a
/// pre-release, a character outside [0-9A-Za-z-] in an identifier, or a
/// number too large.
base::Result<Semver> ParseSemver(std::string_view text);

/// Semantic-version precedence: negative, zero or positive as a is lower
/// than, equal to or higher than b. A pre-release is lower than its
/// release; build metadata plays no part.
int Compare(const Semver& a, const Semver& b);

}  // namespace tessaro::wickra
