/*
 * Converts values to ordered JSON and back. ToJSON recurses through collections and writes mapping
 * members through AppendMember in the value's own key order; those keys are already unique and
 * sorted. FromJSON calls fromJSON, which recurses with a depth count. Any nested failure comes
 * back as nullopt, which FromJSON reports as the nesting error.
 */
#include "hcl/value_json.h"

#include "base/format.h"
#include "hcl/parser.h"

namespace tessaro::hcl {

void AppendMember(nlohmann::ordered_json& object, const std::string& key, nlohmann::ordered_json value) {
  // A target that is not an object, null for example, is first replaced by an empty object, and
  // whatever it held is lost.
  if (!object.is_object()) object = nlohmann::ordered_json::object();
  // The object's members are a vector of pairs underneath.
  object.get_ref<nlohmann::ordered_json::object_t&>().emplace_back(key, std::move(value));
}

nlohmann::ordered_json ToJSON(const Value& v) {
  using Json = nlohmann::ordered_json;
  switch (v.kind()) {
    case Kind::Null: return Json();
    case Kind::Bool: return Json(v.AsBool());
    case Kind::Number:
      // Integers stay JSON integers, so values above 2^53 are not rounded.
      if (v.AsNumber().IsInt()) return Json(v.AsNumber().AsInt());
      return Json(v.AsNumber().AsDouble());
    case Kind::String: return Json(v.AsString());
    case Kind::Tuple:
    case Kind::List: {
      Json a = Json::array();
      for (const auto& e : v.Elements()) a.push_back(ToJSON(e));
      return a;
    }
    case Kind::Object:
    case Kind::Map: {
      Json o = Json::object();
      for (size_t i = 0; i < v.Length(); ++i) AppendMember(o, v.Keys()[i], ToJSON(v.Elements()[i]));
      return o;
    }
  }
  return Json();
}

namespace {

std::optional<Value> fromJSON(const nlohmann::ordered_json& j, int depth) {
  using T = nlohmann::json::value_t;
  switch (j.type()) {
    case T::boolean: return Value::Bool(j.get<bool>());
    case T::number_integer: return Value::Int(j.get<std::int64_t>());
    case T::number_unsigned: {
      auto u = j.get<std::uint64_t>();
      // Values above INT64_MAX do not fit Number's integer, so they become doubles and may be
      // rounded; 2^64-1 reads as about 1.8446744073709552e19.
      if (u <= static_cast<std::uint64_t>(INT64_MAX)) return Value::Int(static_cast<std::int64_t>(u));
      return Value::Float(static_cast<double>(u));
    }
    case T::number_float: return Value::Float(j.get<double>());
    case T::string: return Value::String(j.get_ref<const std::string&>());
    case T::array:
    case T::object: break;
    // Null and any other JSON type become a null value.
    default: return Value();
  }
  // Depth is checked only before descending into a container, so scalars pass at any depth; a
  // container met at depth kMaxNesting fails.
  if (depth >= kMaxNesting) return std::nullopt;
  if (j.is_array()) {
    std::vector<Value> elems;
    elems.reserve(j.size());
    for (const auto& e : j) {
      auto v = fromJSON(e, depth + 1);
      if (!v) return std::nullopt;
      elems.push_back(std::move(*v));
    }
    return Value::Tuple(std::move(elems));
  }
  std::map<std::string, Value> attrs;
  for (auto it = j.begin(); it != j.end(); ++it) {
    auto v = fromJSON(it.value(), depth + 1);
    if (!v) return std::nullopt;
    // A repeated key keeps its last value, and Value::Object may merge keys that become equal
    // under NFC.
    attrs.insert_or_assign(it.key(), std::move(*v));
  }
  return Value::Object(std::move(attrs));
}

}  // namespace

base::Result<Value> FromJSON(const nlohmann::ordered_json& j) {
  auto v = fromJSON(j, 0);
  // Nesting depth is fromJSON's only failure, so the message can be fixed.
  if (!v) return base::Fail(base::New(base::Sprintf("the JSON value is nested more than %d deep", kMaxNesting)));
  return std::move(*v);
}

}  // namespace tessaro::hcl
