#pragma once
// Size tiers: a table mapping threshold sizes to the size chosen for values
// at or above each threshold ("10GB" -> "1GB").

#include <cstdint>
#include <map>
#include <string>

#include "base/error.h"
#include "pkg/friendly/bytesize.h"

namespace tessaro::sizemap {

/// What LookupSizes found: the tier's size, or found false when every
/// threshold lies above the value.
struct Tier {
  friendly::ByteSize size;
  bool found = false;
};

/// The size of the highest threshold not above mb megabytes. Keys and values
/// are byte sizes (friendly::ParseSize); a bad key fails wrapped "parse.k",
/// a bad value wrapped "parse.v". Entries are read in key order, so the
/// first bad entry in that order is reported, and of two keys naming the
/// same threshold the first in key order wins.
base::Result<Tier> LookupSizes(const std::map<std::string, std::string>& tiers, std::int64_t mb);

}  // namespace tessaro::sizemap
