#include <string>
#include <string_view>

#include "base/format.h"
#include "base/path.h"
#include "log/internal.h"
#include "log/log.h"

namespace tessaro::log {

namespace {

std::string slashes(std::string_view p) {
  std::string s(p);
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

// The source root: two levels above this file (src/log/trace.cpp gives the
// src folder), so trace lines show paths such as "ormo/server.cpp". Computed
// on first use, so that a trace line written while other files' statics are
// still being built finds it ready.
const std::string& prefixPath() {
  static const std::string root = initRelative(__FILE__);
  return root;
}

}  // namespace

std::string initRelative(std::string_view loggerSource) {
  return base::Dir(base::Dir(slashes(loggerSource))) + "/";
}

std::string relative(std::string_view file) {
  std::string s = slashes(file);
  const std::string& root = prefixPath();
  if (s.starts_with(root)) s.erase(0, root.size());
  return s;
}

// Shortens a compiler's function signature to its qualified name without the
// tessaro root and anonymous namespaces: "void tessaro::ormo::Pool::Get(int)
// const" gives "ormo::Pool::Get"; a lambda gives the function it lies in.
std::string shortFunction(std::string_view pretty) {
  if (auto with = pretty.find(" [with "); with != std::string_view::npos) pretty = pretty.substr(0, with);
  int depth = 0;
  size_t start = 0, end = pretty.size();
  for (size_t i = 0; i < pretty.size(); ++i) {
    char c = pretty[i];
    if (c == '<') {
      ++depth;
    } else if (c == '>') {
      --depth;
    } else if (depth == 0 && c == ' ') {
      start = i + 1;
    } else if (depth == 0 && c == '(') {
      end = i;
      break;
    }
  }
  std::string name(pretty.substr(start, end - start));
  for (std::string_view anon : {"{anonymous}::", "(anonymous namespace)::"}) {
    for (size_t at; (at = name.find(anon)) != std::string::npos;) name.erase(at, anon.size());
  }
  if (name.starts_with("tessaro::")) name.erase(0, 9);
  return name;
}

Frame getFrame(const std::source_location& where) {
  std::string_view fn = where.function_name();
  if (fn.empty() && where.line() == 0) return {"unknown", "", 0};
  std::string name = shortFunction(fn);
  return {name.empty() ? "unknown" : name, relative(where.file_name()), static_cast<int>(where.line())};
}

std::string getTraceMsg(const std::source_location& where) {
  Frame f = getFrame(where);
  return base::Sprintf(" [%s => %s:%d]", f.function, f.file, f.line);
}

}  // namespace tessaro::log
