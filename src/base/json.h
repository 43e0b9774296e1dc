#pragma once
// JSON text in the form the system's files use: strings escape <, >, & and
// U+2028/U+2029, invalid UTF-8 is written as \ufffd, nothing throws, and
// nothing is written that is not JSON.

#include <nlohmann/json.hpp>

#include <cmath>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tessaro::base {

/// The JSON string literal for s, quotes included.
std::string JSONQuote(std::string_view s);

/// A JSON number's text: integers exactly, floats in their shortest form.
std::string JSONNumber(double v);

/// A key as one token of a JSON pointer ("~" as "~0", "/" as "~1").
std::string JSONPointerToken(std::string_view key);

/// "json: the number +Inf at /a/0 cannot be written as JSON".
Error JSONNonFiniteError(double v, std::string_view path);

/// Writes j compactly (indent empty) or one member per line with indent
/// repeated per level and prefix before every line but the first. A NaN
/// or infinite number, which JSON cannot hold, is written as null; use
/// JSONEncode where that must be an error.
template <class Json>
void JSONWrite(std::string& out, const Json& j, std::string_view indent = {}, std::string_view prefix = {},
               int level = 0) {
  auto newline = [&](int lv) {
    if (indent.empty()) return;
    out += '\n';
    out += prefix;
    for (int i = 0; i < lv; ++i) out += indent;
  };
  switch (j.type()) {
    case nlohmann::json::value_t::null: out += "null"; break;
    case nlohmann::json::value_t::boolean: out += j.template get<bool>() ? "true" : "false"; break;
    case nlohmann::json::value_t::number_integer: out += std::to_string(j.template get<std::int64_t>()); break;
    case nlohmann::json::value_t::number_unsigned: out += std::to_string(j.template get<std::uint64_t>()); break;
    case nlohmann::json::value_t::number_float: {
      double v = j.template get<double>();
      out += std::isfinite(v) ? JSONNumber(v) : "null";
      break;
    }
    case nlohmann::json::value_t::string: out += JSONQuote(j.template get_ref<const std::string&>()); break;
    case nlohmann::json::value_t::array: {
      if (j.empty()) { out += "[]"; break; }
      out += '[';
      bool first = true;
      for (const auto& v : j) {
        if (!first) out += ',';
        first = false;
        newline(level + 1);
        JSONWrite(out, v, indent, prefix, level + 1);
      }
      newline(level);
      out += ']';
      break;
    }
    case nlohmann::json::value_t::object: {
      if (j.empty()) { out += "{}"; break; }
      out += '{';
      bool first = true;
      for (auto it = j.begin(); it != j.end(); ++it) {
        if (!first) out += ',';
        first = false;
        newline(level + 1);
        out += JSONQuote(it.key());
        out += indent.empty() ? ":" : ": ";
        JSONWrite(out, it.value(), indent, prefix, level + 1);
      }
      newline(level);
      out += '}';
      break;
    }
    case nlohmann::json::value_t::binary:
    case nlohmann::json::value_t::discarded: out += "null"; break;
  }
}

/// The JSON text of j (see JSONWrite).
template <class Json>
std::string JSONDump(const Json& j, std::string_view indent = {}) {
  std::string out;
  JSONWrite(out, j, indent);
  return out;
}

/// Finds the first NaN or infinite number in j: true with its JSON
/// pointer appended to path ("/a/0") and the number in v.
template <class Json>
bool JSONFindNonFinite(const Json& j, std::string& path, double& v) {
  size_t len = path.size();
  switch (j.type()) {
    case nlohmann::json::value_t::number_float:
      v = j.template get<double>();
      return !std::isfinite(v);
    case nlohmann::json::value_t::array: {
      size_t i = 0;
      for (const auto& e : j) {
        path += "/" + std::to_string(i++);
        if (JSONFindNonFinite(e, path, v)) return true;
        path.resize(len);
      }
      return false;
    }
    case nlohmann::json::value_t::object:
      for (auto it = j.begin(); it != j.end(); ++it) {
        path += "/" + JSONPointerToken(it.key());
        if (JSONFindNonFinite(it.value(), path, v)) return true;
        path.resize(len);
      }
      return false;
    default: return false;
  }
}

/// The JSON text of j (see JSONWrite), or an error naming the first value
/// JSON cannot hold: "json: the number +Inf at /a/0 cannot be written as
/// JSON".
template <class Json>
Result<std::string> JSONEncode(const Json& j, std::string_view indent = {}) {
  std::string path;
  double v = 0;
  if (JSONFindNonFinite(j, path, v)) return Fail(JSONNonFiniteError(v, path));
  return JSONDump(j, indent);
}

}  // namespace tessaro::base
