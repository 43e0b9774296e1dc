#pragma once
// Test helpers: a temporary folder removed at the end, and environment
// variables set for the length of a test and restored afterwards.

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace tessaro::testutil {

/// The permission bits of path, or -1 when it cannot be examined.
inline int ModeOf(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

/// A fresh folder under /tmp, removed with everything in it when destroyed.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/tessaro-test-XXXXXX";
    path_ = ::mkdtemp(tmpl);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() { std::filesystem::remove_all(path_); }

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

/// Sets or unsets environment variables; every one touched gets its old
/// value back when this is destroyed.
class Env {
 public:
  Env() = default;
  Env(const Env&) = delete;
  Env& operator=(const Env&) = delete;
  ~Env() {
    for (const auto& [name, old] : saved_) {
      if (old) ::setenv(name.c_str(), old->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }

  void Set(const std::string& name, const std::string& value) {
    save(name);
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  void Unset(const std::string& name) {
    save(name);
    ::unsetenv(name.c_str());
  }

 private:
  void save(const std::string& name) {
    if (saved_.contains(name)) return;
    const char* v = ::getenv(name.c_str());
    saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

/// A temporary folder that the user's data and application-data folders
/// point into for the length of a test, so that no test reaches the real
/// user's files.
class UserDirs {
 public:
  UserDirs() {
    env.Set("HOME", dir / "home");
    env.Set("XDG_DATA_HOME", dir / "data");
    env.Set("LOCALAPPDATA", dir / "appdata");
  }
  TempDir dir;
  Env env;
};

}  // namespace tessaro::testutil
