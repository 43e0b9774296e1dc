#pragma once
// JSON text in the form the system's files use: strings escape <, >, & and
// U+2028/U+2029, invalid UTF-8 is written as \ufffd, nothing throws.

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace tessaro::base {

/// The JSON string literal for s, quotes included.
std::string JSONQuote(std::string_view s);

/// A JSON number's text: integers exactly, floats in their shortest form.
std::string JSONNumber(double v);

/// Writes j compactly (indent empty) or one member per line with indent
/// repeated per level and prefix before every line but the first.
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
    case nlohmann::json::value_t::number_float: out += JSONNumber(j.template get<double>()); break;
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

}  // namespace tessaro::base
