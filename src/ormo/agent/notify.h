#pragma once
// When a SQL Server Agent job notifies its operator by e-mail
// (notify_level_email).

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tessaro::ormo::agent {

/// A job's e-mail notify level, as SQL Server Agent numbers it.
struct Level {
  std::int64_t value = 0;

  /// "never", "success", "failure" or "completion"; a value outside 0 to 3
  /// gives "unknown level (<value>)".
  std::string String() const;

  /// The value in decimal, as written into a T-SQL parameter.
  std::string SQLParameter() const { return std::to_string(value); }

  friend constexpr auto operator<=>(const Level&, const Level&) = default;
};

inline constexpr Level NotifyNever{0};
inline constexpr Level NotifySuccess{1};
inline constexpr Level NotifyFailure{2};
inline constexpr Level NotifyCompletion{3};

}  // namespace tessaro::ormo::agent
