// Where the settings file is looked for.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "pkg/settings/read.h"

namespace tessaro::settings {
namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// $HOME, else the password database's entry of the current user.
std::string homeDir() {
  if (std::string home = env("HOME"); !home.empty()) return home;
  // getpwuid_r writes the entry's strings into buf. A failure, or no entry for the user, leaves
  // the home unknown.
  struct passwd pw {};
  struct passwd* found = nullptr;
  std::vector<char> buf(16384);
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
    return found->pw_dir;
  return {};
}

}  // namespace

std::vector<std::string> SearchDirs() {
  std::vector<std::string> dirs;
  std::string home = homeDir();
  // $LOCALAPPDATA wins when set. $XDG_CONFIG_HOME counts only as an absolute path. Otherwise
  // ~/.config is used, and with no known home there is no config folder at all.
  if (std::string local = env("LOCALAPPDATA"); !local.empty()) dirs.push_back(local + "/tessaro");
  else if (std::string xdg = env("XDG_CONFIG_HOME"); !xdg.empty() && xdg[0] == '/') dirs.push_back(xdg + "/tessaro");
  else if (!home.empty()) dirs.push_back(home + "/.config/tessaro");
  // The home folder itself comes next, and the working directory is always searched last.
  if (!home.empty()) dirs.push_back(home);
  dirs.push_back(".");
  return dirs;
}

std::string Find(const std::vector<std::string>& dirs) {
  for (const std::string& dir : dirs) {
    for (std::string_view ext : Extensions()) {
      std::string path = dir + "/" + std::string(kBaseName) + "." + std::string(ext);
      struct stat st {};
      // Any path that stats and is not a folder counts. The first hit wins, taking folders in
      // order and, within each folder, extensions in order.
      if (::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return path;
    }
  }
  return {};
}

}  // namespace tessaro::settings
