#pragma once
// Values to and from JSON: null, bools, numbers and strings as such,
// tuples and lists as arrays, objects and maps as objects.

#include <nlohmann/json.hpp>

#include "hcl/value.h"

namespace tessaro::hcl {

/// The JSON form of v; object keys in byte order.
nlohmann::ordered_json ToJSON(const Value& v);

/// The value of a JSON document: arrays become tuples, objects objects.
Value FromJSON(const nlohmann::ordered_json& j);

}  // namespace tessaro::hcl
