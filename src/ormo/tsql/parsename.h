#pragma once
// Splitting a dotted object name into database, schema and object.

#include <string>
#include <string_view>

namespace tessaro::ormo::tsql {

/// The parts of a dotted object name; missing leading parts are empty.
struct ObjectName {
  std::string database{};
  std::string schema{};
  std::string object{};
};

/// The last three dot-separated parts of name after trimming surrounding
/// white space. Brackets mean nothing here: a dot inside them splits too,
/// and the parts keep their brackets and inner blanks. Parts before the
/// last three are dropped.
ObjectName ParseName(std::string_view name);

}  // namespace tessaro::ormo::tsql
