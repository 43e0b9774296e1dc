#pragma once
// Semantic versions (major.minor.patch with optional pre-release and build
// parts): a strict and a lenient reader, precedence and the canonical text.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tessaro::semver {

/// One semantic version. Build identifiers are kept for the text but play
/// no part in precedence.
struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;    // pre-release identifiers, "beta", "1"
  std::vector<std::string> build;  // build identifiers

  /// The canonical text: "1.44.0", "1.44.0-beta.1", "1.44.0+sha.5114f85".
  std::string String() const;
};

/// Reads the strict form: three numbers without leading zeros, then an
/// optional "-" and dot-separated pre-release identifiers (numeric ones
/// without leading zeros), then an optional "+" and build identifiers.
/// Fails naming the text and what is wrong.
base::Result<Version> Parse(std::string_view text);

/// Reads the forms people and release lists write: blanks around the text
/// and a leading "v" are dropped, missing minor and patch numbers are 0
/// ("1.44" is 1.44.0), and leading zeros of the three numbers are ignored.
/// The rest must be strict.
base::Result<Version> ParseLenient(std::string_view text);

/// Precedence: the numbers in order, then a version without pre-release
/// identifiers above one with them, then the identifiers one by one
/// (numeric ones by value and below alphanumeric ones, which compare in
/// ASCII order), a longer list above its prefix. Build parts are ignored.
std::strong_ordering Compare(const Version& a, const Version& b);

inline bool operator<(const Version& a, const Version& b) { return Compare(a, b) < 0; }
inline bool operator>(const Version& a, const Version& b) { return Compare(a, b) > 0; }
/// Equal precedence (build parts ignored).
inline bool Equal(const Version& a, const Version& b) { return Compare(a, b) == 0; }

}  // namespace tessaro::semver
