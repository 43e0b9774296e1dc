#include "hcl/value_json.h"

namespace tessaro::hcl {

nlohmann::ordered_json ToJSON(const Value& v) {
  using Json = nlohmann::ordered_json;
  switch (v.kind()) {
    case Kind::Null: return Json();
    case Kind::Bool: return Json(v.AsBool());
    case Kind::Number:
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
      for (size_t i = 0; i < v.Length(); ++i) o[v.Keys()[i]] = ToJSON(v.Elements()[i]);
      return o;
    }
  }
  return Json();
}

Value FromJSON(const nlohmann::ordered_json& j) {
  using T = nlohmann::json::value_t;
  switch (j.type()) {
    case T::boolean: return Value::Bool(j.get<bool>());
    case T::number_integer: return Value::Int(j.get<std::int64_t>());
    case T::number_unsigned: {
      auto u = j.get<std::uint64_t>();
      if (u <= static_cast<std::uint64_t>(INT64_MAX)) return Value::Int(static_cast<std::int64_t>(u));
      return Value::Float(static_cast<double>(u));
    }
    case T::number_float: return Value::Float(j.get<double>());
    case T::string: return Value::String(j.get_ref<const std::string&>());
    case T::array: {
      std::vector<Value> elems;
      for (const auto& e : j) elems.push_back(FromJSON(e));
      return Value::Tuple(std::move(elems));
    }
    case T::object: {
      std::map<std::string, Value> attrs;
      for (auto it = j.begin(); it != j.end(); ++it) attrs.insert_or_assign(it.key(), FromJSON(it.value()));
      return Value::Object(std::move(attrs));
    }
    default: return Value();
  }
}

}  // namespace tessaro::hcl
