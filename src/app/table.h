#pragma once
// Choosing the sort column of a result table from the --sort text.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace tessaro::app {

/// The 0-based column that text names: empty is column 0; a number n from 1
/// to the header's length is column n-1; otherwise the first name equal,
/// ignoring case, to text, to text with blanks as underscores, or to text
/// with underscores as blanks; else the column of the first alternate
/// name (the first of each pair, compared the same way) that matches it,
/// the second of the pair being the header's name. No match fails with
/// "sort: no match: %s".
base::Result<size_t> queryMatchColumn(const std::vector<std::string>& header, std::string_view text,
                                      const std::vector<std::pair<std::string, std::string>>& alternates = {});

}  // namespace tessaro::app
