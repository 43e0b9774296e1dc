#pragma once
// Values to and from JSON: null, bools, numbers and strings as such,
// tuples and lists as arrays, objects and maps as objects.

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "hcl/value.h"

namespace tessaro::hcl {

/// The JSON form of v; object keys in byte order. An infinite number stays
/// a double, which base::JSONEncode refuses with an error naming it.
nlohmann::ordered_json ToJSON(const Value& v);

/// The value of a JSON document: arrays become tuples, objects objects.
/// A document nested deeper than kMaxNesting is an error.
base::Result<Value> FromJSON(const nlohmann::ordered_json& j);

/// Appends a member to a JSON object whose keys are known to be unique,
/// without the search that operator[] makes for every key.
void AppendMember(nlohmann::ordered_json& object, const std::string& key, nlohmann::ordered_json value);

}  // namespace tessaro::hcl
