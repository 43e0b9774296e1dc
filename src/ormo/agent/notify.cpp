/*
 * Gives a job's e-mail notify level as text: values 0 to 3 index a table of names, and any other
 * value prints as an unknown level.
 */
#include "ormo/agent/notify.h"

#include <array>

#include "base/format.h"

namespace tessaro::ormo::agent {

namespace {

constexpr std::array<std::string_view, 4> kLevelNames = {"never", "success", "failure", "completion"};

}  // namespace

std::string Level::String() const {
  if (value >= 0 && value < static_cast<std::int64_t>(kLevelNames.size())) return std::string(kLevelNames[value]);
  return base::Sprintf("unknown level (%d)", value);
}

}  // namespace tessaro::ormo::agent
