/*
 * Builds resource faults and formats them: At takes an attribute's name and range, and the
 * formatters prefix the cause with that range only when one is set.
 */
#include "vorn/kit/fault.h"

namespace tessaro::vorn {

Fault Fault::At(const hcl::Attribute& a, base::Error cause) {
  Fault f(std::move(cause));
  f.attribute = a.name;
  f.range = a.range;
  return f;
}

Fault Fault::Wrapped(std::string_view label) const {
  Fault f = *this;
  f.cause = base::Wrap(label, cause);
  return f;
}

base::Error Fault::InPlace() const { return range ? base::Wrap(range->String(), cause) : cause; }

std::string Fault::Place(std::string_view named) const {
  return range ? std::string(named) + " @ " + range->String() : "";
}

base::Error Fault::Said(std::string_view named) const { return range ? base::Wrap(Place(named), cause) : cause; }

// Adding one keeps a fault at byte 0 apart from, and ordered after, a fault placed nowhere, which
// is 0.
std::uint32_t Fault::Order() const { return range ? static_cast<std::uint32_t>(range->start.byte) + 1 : 0; }

}  // namespace tessaro::vorn
