#pragma once
// What SQL Server Agent does after a job step (on_success_action and
// on_fail_action).

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace tessaro::ormo::agent {

/// The action after a step, as SQL Server Agent numbers it.
struct StepAction {
  std::int64_t value = 0;

  /// The action's description ("Go to next step (3)"); a value outside 0 to
  /// 4 gives "Unknown action (<value>)".
  std::string String() const;

  /// The value in decimal, as written into a T-SQL parameter.
  std::string SQLParameter() const { return std::to_string(value); }

  friend constexpr auto operator<=>(const StepAction&, const StepAction&) = default;
};

inline constexpr StepAction ActionInvalid{0};
inline constexpr StepAction ActionQuitSuccess{1};
inline constexpr StepAction ActionQuitFailure{2};
inline constexpr StepAction ActionNext{3};
inline constexpr StepAction ActionNextStepID{4};

}  // namespace tessaro::ormo::agent
