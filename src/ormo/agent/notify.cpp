#include "ormo/agent/notify.h"

#include <array>

#include "base/format.h"
#include "base/utf8.h"

namespace tessaro::ormo::agent {

namespace {

constexpr std::array<std::string_view, 4> kLevelNames = {"never", "success", "failure", "completion"};

}  // namespace

std::string Level::String() const {
  if (value >= 0 && value < static_cast<std::int64_t>(kLevelNames.size())) return std::string(kLevelNames[value]);
  return base::Sprintf("unknown level (%d)", value);
}

base::Result<Level> ParseNotifyLevel(std::string_view text) {
  std::string lower = base::Lower(text);
  for (size_t i = 0; i < kLevelNames.size(); ++i) {
    if (lower == kLevelNames[i]) return Level{static_cast<std::int64_t>(i)};
  }
  return base::Fail(base::Errorf("invalid notify level: %s", lower));
}

}  // namespace tessaro::ormo::agent
