/*
 * Manipulates '/'-separated path strings; every helper but Base passes its result through
 * CleanPath, and only AbsolutePath asks the standard library for the working folder.
 */
#include "base/path.h"

#include <filesystem>
#include <system_error>
#include <vector>

namespace tessaro::base {

std::string CleanPath(std::string_view p) {
  if (p.empty()) return ".";
  bool rooted = p.front() == '/';
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    std::string_view part = p.substr(i, j - i);
    i = j + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." cancels the previous element unless that is itself "..". Example: a/../../b gives
      // ../b, while /../b gives /b.
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) out += '/';
    out += parts[k];
  }
  return out.empty() ? "." : out;
}

std::string JoinPath(std::string_view a, std::string_view b) {
  if (a.empty()) return CleanPath(b);
  if (b.empty()) return CleanPath(a);
  std::string joined(a);
  joined += '/';
  joined += b;
  return CleanPath(joined);
}

std::string Dir(std::string_view p) {
  size_t slash = p.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // Keeping the slash makes /x yield / rather than an empty string; a trailing slash counts, so
  // Dir("a/b/") is a/b.
  return CleanPath(p.substr(0, slash + 1));
}

std::string Base(std::string_view p) {
  if (p.empty()) return ".";
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  if (p == "/") return "/";
  size_t slash = p.rfind('/');
  return std::string(slash == std::string_view::npos ? p : p.substr(slash + 1));
}

bool IsLocalPath(std::string_view p) {
  if (p.empty() || p.front() == '/') return false;
  std::string c = CleanPath(p);
  // Only ".." or a "../" prefix climbs, so a name like ..a stays local.
  return !(c == ".." || c.starts_with("../"));
}

std::string AbsolutePath(std::string_view p) {
  if (!p.empty() && p.front() == '/') return CleanPath(p);
  std::error_code ec;
  std::filesystem::path here = std::filesystem::current_path(ec);
  // Without a working folder the cleaned relative path is returned.
  if (ec) return CleanPath(p);
  return JoinPath(here.string(), p);
}

}  // namespace tessaro::base
