/*
 * Packs a parsed calendar date into the Agent's yyyymmdd integer and prints it back in decimal.
 */
#include "ormo/agent/date.h"

#include "pkg/dates/date.h"

namespace tessaro::ormo::agent {

std::string Date::String() const { return std::to_string(value); }

base::Result<Date> ParseDate(std::string_view text) {
  auto d = dates::ParseDate(text);
  if (!d) return base::Fail(base::Wrap("date.parse", d.error()));
  return Date{std::int64_t{d->Year} * 10000 + d->Month * 100 + d->Day};
}

}  // namespace tessaro::ormo::agent
