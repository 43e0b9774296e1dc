// The settings readers over the libraries: JSON, TOML, YAML, INI and HCL.
#include "pkg/settings/read.h"

#include <fcntl.h>
#include <ini.h>
#include <sys/stat.h>
#include <unistd.h>
#include <yaml-cpp/yaml.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <sstream>
#include <toml++/toml.h>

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

// Settings are flat keys: a few levels of tables cover every real file.
// The caps keep a hostile file (deep nesting, YAML aliases that multiply
// what they name) from exhausting the stack, the memory or the time of
// every command.
constexpr int kMaxDepth = 8;
constexpr size_t kMaxText = 1 << 20;    // bytes of the file
constexpr size_t kMaxValues = 10000;    // entries visited, aliases expanded
constexpr size_t kMaxBytes = 1 << 20;   // bytes of the keys and values produced

// The flat values being collected, with the caps checked on the way. The
// walkers stop as soon as a check fails; the first failure is kept.
class Collector {
 public:
  // Counts one entry at nesting depth (1 for the top level); false when the
  // depth or the count is over its cap.
  bool Visit(int depth) {
    if (err_) return false;
    if (depth > kMaxDepth) err_ = base::Errorf("tables nested deeper than %d levels", kMaxDepth);
    else if (++visited_ > kMaxValues) err_ = base::Errorf("more than %d values", kMaxValues);
    return !err_;
  }
  // Sets key to value; false when the bytes produced are over their cap.
  bool Put(const std::string& key, std::string value) {
    if (err_) return false;
    bytes_ += key.size() + value.size();
    if (bytes_ > kMaxBytes) {
      err_ = base::Errorf("values longer than %d bytes in all", kMaxBytes);
      return false;
    }
    out_[key] = std::move(value);
    return true;
  }
  base::Result<Values> Take() {
    if (err_) return base::Fail(err_);
    return std::move(out_);
  }

 private:
  Values out_;
  size_t visited_ = 0, bytes_ = 0;
  base::Error err_;
};

// Thrown by the JSON parser's callback to stop at the first level too deep.
struct JSONTooDeep {};

bool walkJSON(const nlohmann::json& j, const std::string& prefix, int depth, Collector& c) {
  for (auto it = j.begin(); it != j.end(); ++it) {
    if (!c.Visit(depth)) return false;
    std::string key = join(prefix, it.key());
    const nlohmann::json& v = it.value();
    bool ok = true;
    if (v.is_object()) ok = walkJSON(v, key, depth + 1, c);
    else if (v.is_string()) ok = c.Put(key, v.get<std::string>());
    else if (!v.is_null() && !v.is_array())
      ok = c.Put(key, v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    if (!ok) return false;
  }
  return true;
}

base::Result<Values> readJSON(std::string_view text) {
  nlohmann::json j;
  // The parser itself needs no stack per level; the callback refuses deep
  // nesting (arrays too) before the tree grows.
  auto depthCheck = [](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
    if (depth > kMaxDepth) throw JSONTooDeep{};
    return true;
  };
  try {
    j = nlohmann::json::parse(text, depthCheck);
  } catch (const JSONTooDeep&) {
    return base::Fail(base::Errorf("values nested deeper than %d levels", kMaxDepth));
  } catch (const nlohmann::json::exception& e) {
    return base::Fail(base::New(e.what()));
  }
  if (!j.is_object()) return base::Fail(base::New("the JSON text is not an object"));
  Collector c;
  walkJSON(j, "", 1, c);
  return c.Take();
}

// The TOML library recurses once per level of a dotted key or table name,
// without a limit: the deepest key of the text is measured before parsing.
// Each line counts on its own: the points outside quotes between two of
// = , { } [ ] are the levels of one key (a number has one point at most);
// lines inside multi-line strings are skipped.
base::Error tomlKeyDepth(std::string_view text) {
  bool inMultiline = false;
  int number = 0;
  for (size_t at = 0; at <= text.size(); ++number) {
    size_t nl = text.find('\n', at);
    std::string_view line = text.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
    at = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
    for (std::string_view fence : {"\"\"\"", "'''"}) {
      for (size_t f = line.find(fence); f != std::string_view::npos; f = line.find(fence, f + 3))
        inMultiline = !inMultiline;
    }
    if (inMultiline) continue;
    int levels = 1;
    char quote = 0;
    for (char ch : line) {
      if (quote) {
        if (ch == quote) quote = 0;
      } else if (ch == '"' || ch == '\'') {
        quote = ch;
      } else if (ch == '#') {
        break;
      } else if (std::string_view("=,{}[]").find(ch) != std::string_view::npos) {
        levels = 1;  // a new key, table name or value begins
      } else if (ch == '.' && ++levels > kMaxDepth) {
        return base::Errorf("line %d: keys nested deeper than %d levels", number + 1, kMaxDepth);
      }
    }
  }
  return {};
}

bool walkTOML(const toml::table& t, const std::string& prefix, int depth, Collector& c) {
  for (const auto& [k, node] : t) {
    if (!c.Visit(depth)) return false;
    std::string key = join(prefix, k.str());
    bool ok = true;
    if (const toml::table* sub = node.as_table()) {
      ok = walkTOML(*sub, key, depth + 1, c);
    } else if (const auto* s = node.as_string()) {
      ok = c.Put(key, s->get());
    } else if (!node.is_array()) {
      std::ostringstream os;
      node.visit([&](const auto& v) { os << v; });
      ok = c.Put(key, os.str());
    }
    if (!ok) return false;
  }
  return true;
}

base::Result<Values> readTOML(std::string_view text) {
  if (base::Error err = tomlKeyDepth(text)) return base::Fail(err);
  try {
    toml::table t = toml::parse(text);
    Collector c;
    walkTOML(t, "", 1, c);
    return c.Take();
  } catch (const toml::parse_error& e) {
    return base::Fail(base::Errorf("line %d column %d: %s", e.source().begin.line, e.source().begin.column,
                                   e.description()));
  }
}

// Aliases are followed where they stand, so each visit of a node named by
// several aliases counts again: the caps bound the expansion.
bool walkYAML(const YAML::Node& n, const std::string& prefix, int depth, Collector& c) {
  for (const auto& kv : n) {
    if (!c.Visit(depth)) return false;
    std::string key = join(prefix, kv.first.as<std::string>());
    const YAML::Node& v = kv.second;
    bool ok = true;
    if (v.IsMap()) ok = walkYAML(v, key, depth + 1, c);
    else if (v.IsScalar()) ok = c.Put(key, v.as<std::string>());
    if (!ok) return false;
  }
  return true;
}

base::Result<Values> readYAML(std::string_view text) {
  try {
    YAML::Node root = YAML::Load(std::string(text));
    if (root.IsNull()) return Values{};
    if (!root.IsMap()) return base::Fail(base::New("the YAML document is not a mapping"));
    Collector c;
    walkYAML(root, "", 1, c);
    return c.Take();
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

bool walkHCL(const hcl::Value& v, const std::string& key, int depth, Collector& c) {
  switch (v.kind()) {
    case hcl::Kind::Bool: return c.Put(key, v.AsBool() ? "true" : "false");
    case hcl::Kind::Number: return c.Put(key, v.AsNumber().String());
    case hcl::Kind::String: return c.Put(key, v.AsString());
    case hcl::Kind::Object:
    case hcl::Kind::Map:
      for (size_t i = 0; i < v.Keys().size(); ++i) {
        if (!c.Visit(depth + 1) || !walkHCL(v.Elements()[i], join(key, v.Keys()[i]), depth + 1, c)) return false;
      }
      return true;
    default: return true;  // null and sequences have no flat value
  }
}

bool walkBody(const hcl::Body& body, const std::string& prefix, int depth, Collector& c, hcl::Diagnostics& diags) {
  for (const hcl::Attribute& a : body.attributes) {
    if (!c.Visit(depth) ||
        !walkHCL(hcl::Evaluate(*a.expr, hcl::EvalContext{}, diags), join(prefix, a.name), depth, c))
      return false;
  }
  for (const hcl::Block& b : body.blocks) {
    std::string key = join(prefix, b.type);
    for (const std::string& label : b.labels) key = join(key, label);
    if (!c.Visit(depth) || !walkBody(b.body, key, depth + 1 + static_cast<int>(b.labels.size()), c, diags))
      return false;
  }
  return true;
}

base::Result<Values> readHCL(std::string_view text) {
  hcl::Diagnostics diags;
  hcl::File file = hcl::ParseFile(text, "settings", diags);
  Collector c;
  if (!diags.HasErrors()) walkBody(file.body, "", 1, c, diags);
  if (diags.HasErrors()) return base::Fail(diags.AsError());
  return c.Take();
}

constexpr std::string_view kExtensions[] = {"json", "toml",   "yaml",   "yml",    "properties", "props",
                                            "prop", "hcl",    "tfvars", "dotenv", "env",        "ini"};

// The settings in text, read in the format of ext.
base::Result<Values> parse(std::string_view ext, std::string_view text) {
  if (ext == "json") return readJSON(text);
  if (ext == "toml") return readTOML(text);
  if (ext == "yaml" || ext == "yml") return readYAML(text);
  if (ext == "properties" || ext == "props" || ext == "prop") return ReadProperties(text);
  if (ext == "hcl" || ext == "tfvars") return readHCL(text);
  if (ext == "dotenv" || ext == "env") return ReadDotenv(text);
  if (ext == "ini") return readINI(text);
  return base::Fail(base::Errorf("unsupported settings format %s", base::Quote(ext)));
}

// The text of the settings file at path: a regular file (a FIFO or a
// device in its place is refused, never waited on) of at most kMaxText
// bytes.
base::Result<std::string> readText(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return base::Fail(base::Errorf("open: %s", std::strerror(errno)));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return base::Fail(base::New("not a regular file"));
  }
  std::string text;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      return base::Fail(base::Errorf("read: %s", std::strerror(err)));
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
    if (text.size() > kMaxText) break;  // Parse refuses it
  }
  ::close(fd);
  return text;
}

}  // namespace

std::span<const std::string_view> Extensions() { return kExtensions; }

base::Result<Values> Parse(std::string_view ext, std::string_view text) {
  if (text.size() > kMaxText) return base::Fail(base::Errorf("longer than %d bytes", kMaxText));
  auto values = parse(ext, text);
  if (values && values->size() > kMaxValues) return base::Fail(base::Errorf("more than %d values", kMaxValues));
  return values;
}

base::Result<Values> ReadFile(const std::string& path) {
  std::string label = "settings file " + path;
  auto text = readText(path);
  if (!text) return base::Fail(base::Wrap(label, text.error()));
  size_t dot = path.rfind('.');
  auto values = Parse(dot == std::string::npos ? "" : std::string_view(path).substr(dot + 1), *text);
  if (!values) return base::Fail(base::Wrap(label, values.error()));
  return values;
}

}  // namespace tessaro::settings
