// The settings readers over the libraries: JSON, TOML, YAML, INI and HCL.
#include "pkg/settings/read.h"

#include <ini.h>
#include <yaml-cpp/yaml.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <toml++/toml.h>

#include "base/file.h"
#include "base/format.h"
#include "base/utf8.h"
#include "hcl/eval.h"
#include "hcl/parser.h"
#include "pkg/settings/text.h"

namespace tessaro::settings {
namespace {

std::string join(const std::string& prefix, std::string_view key) {
  return prefix.empty() ? base::Lower(key) : prefix + "." + base::Lower(key);
}

void walkJSON(const nlohmann::json& j, const std::string& prefix, Values& out) {
  for (auto it = j.begin(); it != j.end(); ++it) {
    std::string key = join(prefix, it.key());
    const nlohmann::json& v = it.value();
    if (v.is_object()) walkJSON(v, key, out);
    else if (v.is_string()) out[key] = v.get<std::string>();
    else if (!v.is_null() && !v.is_array()) out[key] = v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
}

base::Result<Values> readJSON(std::string_view text) {
  nlohmann::json j;
  try {
    j = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return base::Fail(base::New(e.what()));
  }
  if (!j.is_object()) return base::Fail(base::New("the JSON text is not an object"));
  Values out;
  walkJSON(j, "", out);
  return out;
}

void walkTOML(const toml::table& t, const std::string& prefix, Values& out) {
  for (const auto& [k, node] : t) {
    std::string key = join(prefix, k.str());
    if (const toml::table* sub = node.as_table()) {
      walkTOML(*sub, key, out);
    } else if (const auto* s = node.as_string()) {
      out[key] = s->get();
    } else if (!node.is_array()) {
      std::ostringstream os;
      node.visit([&](const auto& v) { os << v; });
      out[key] = os.str();
    }
  }
}

base::Result<Values> readTOML(std::string_view text) {
  try {
    toml::table t = toml::parse(text);
    Values out;
    walkTOML(t, "", out);
    return out;
  } catch (const toml::parse_error& e) {
    return base::Fail(base::Errorf("line %d column %d: %s", e.source().begin.line, e.source().begin.column,
                                   e.description()));
  }
}

void walkYAML(const YAML::Node& n, const std::string& prefix, Values& out) {
  for (const auto& kv : n) {
    std::string key = join(prefix, kv.first.as<std::string>());
    const YAML::Node& v = kv.second;
    if (v.IsMap()) walkYAML(v, key, out);
    else if (v.IsScalar()) out[key] = v.as<std::string>();
  }
}

base::Result<Values> readYAML(std::string_view text) {
  try {
    YAML::Node root = YAML::Load(std::string(text));
    Values out;
    if (root.IsNull()) return out;
    if (!root.IsMap()) return base::Fail(base::New("the YAML document is not a mapping"));
    walkYAML(root, "", out);
    return out;
  } catch (const YAML::Exception& e) {
    return base::Fail(base::New(e.what()));
  }
}

int iniEntry(void* user, const char* section, const char* name, const char* value) {
  auto* out = static_cast<Values*>(user);
  (*out)[join(section && *section ? base::Lower(section) : "", name)] = value ? value : "";
  return 1;
}

base::Result<Values> readINI(std::string_view text) {
  Values out;
  std::string copy(text);
  int line = ::ini_parse_string(copy.c_str(), iniEntry, &out);
  if (line > 0) return base::Fail(base::Errorf("line %d: not a section, a key = value or a comment", line));
  if (line < 0) return base::Fail(base::New("cannot read the INI text"));
  return out;
}

void walkHCL(const hcl::Value& v, const std::string& key, Values& out) {
  switch (v.kind()) {
    case hcl::Kind::Bool: out[key] = v.AsBool() ? "true" : "false"; break;
    case hcl::Kind::Number: out[key] = v.AsNumber().String(); break;
    case hcl::Kind::String: out[key] = v.AsString(); break;
    case hcl::Kind::Object:
    case hcl::Kind::Map:
      for (size_t i = 0; i < v.Keys().size(); ++i) walkHCL(v.Elements()[i], join(key, v.Keys()[i]), out);
      break;
    default: break;  // null and sequences have no flat value
  }
}

void walkBody(const hcl::Body& body, const std::string& prefix, Values& out, hcl::Diagnostics& diags) {
  for (const hcl::Attribute& a : body.attributes)
    walkHCL(hcl::Evaluate(*a.expr, hcl::EvalContext{}, diags), join(prefix, a.name), out);
  for (const hcl::Block& b : body.blocks) {
    std::string key = join(prefix, b.type);
    for (const std::string& label : b.labels) key = join(key, label);
    walkBody(b.body, key, out, diags);
  }
}

base::Result<Values> readHCL(std::string_view text) {
  hcl::Diagnostics diags;
  hcl::File file = hcl::ParseFile(text, "settings", diags);
  Values out;
  if (!diags.HasErrors()) walkBody(file.body, "", out, diags);
  if (diags.HasErrors()) return base::Fail(diags.AsError());
  return out;
}

constexpr std::string_view kExtensions[] = {"json", "toml",   "yaml",   "yml",    "properties", "props",
                                            "prop", "hcl",    "tfvars", "dotenv", "env",        "ini"};

}  // namespace

std::span<const std::string_view> Extensions() { return kExtensions; }

base::Result<Values> Parse(std::string_view ext, std::string_view text) {
  if (ext == "json") return readJSON(text);
  if (ext == "toml") return readTOML(text);
  if (ext == "yaml" || ext == "yml") return readYAML(text);
  if (ext == "properties" || ext == "props" || ext == "prop") return ReadProperties(text);
  if (ext == "hcl" || ext == "tfvars") return readHCL(text);
  if (ext == "dotenv" || ext == "env") return ReadDotenv(text);
  if (ext == "ini") return readINI(text);
  return base::Fail(base::Errorf("unsupported settings format %s", base::Quote(ext)));
}

base::Result<Values> ReadFile(const std::string& path) {
  std::string label = "settings file " + path;
  auto text = base::ReadFile(path);
  if (!text) return base::Fail(base::Wrap(label, text.error()));
  size_t dot = path.rfind('.');
  auto values = Parse(dot == std::string::npos ? "" : std::string_view(path).substr(dot + 1), *text);
  if (!values) return base::Fail(base::Wrap(label, values.error()));
  return values;
}

}  // namespace tessaro::settings
