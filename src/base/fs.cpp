/*
 * Implements the file-system views twice. DiskFS maps each call onto POSIX calls after resolve
 * turns the caller's path into a disk path, and MemFS keeps files and folders in maps guarded by
 * one mutex. In a rooted DiskFS, resolve first rejects paths that climb out of the root. It then
 * walks the path, replacing each missing element with the one name in its folder that equals it
 * ignoring case, and finally requires the deepest existing part to stay under the real root once
 * links are followed. MemFS::find plays the same role against stored names, and every MemFS method
 * that calls it holds mu_ while doing so.
 */
#include "base/fs.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "base/file.h"
#include "base/format.h"
#include "base/path.h"
#include "base/utf8.h"

namespace tessaro::base {
namespace {

// Wraps ErrNotExist so callers can test it with Is; the message is "op path", e.g. "open
// conf/a.json".
Error notExist(std::string_view op, std::string_view path) { return Wrap(Sprintf("%s %s", op, path), ErrNotExist); }

// Reads errno, so it must run right after the failing call; ENOENT becomes the not-exist error and
// anything else carries strerror's text.
Error fsError(std::string_view op, const std::string& path) {
  if (errno == ENOENT) return notExist(op, path);
  return Errorf("%s %s: %s", op, path, std::strerror(errno));
}

class DiskLock : public FSLock {
 public:
  // Keeps the FileLock alive exactly as long as this FSLock, so destroying the returned pointer is
  // what ends its hold.
  explicit DiskLock(FileLock lock) : lock_(std::move(lock)) {}

 private:
  FileLock lock_;
};

class MemLock : public FSLock {
 public:
  // Blocks in the constructor until the per-path mutex is free and unlocks it in the destructor;
  // the shared_ptr keeps the mutex alive alongside MemFS's locks_ entry.
  explicit MemLock(std::shared_ptr<std::mutex> mu) : mu_(std::move(mu)) { mu_->lock(); }
  ~MemLock() override { mu_->unlock(); }

 private:
  std::shared_ptr<std::mutex> mu_;
};


// A relative path written on Windows separates with backslashes.
std::string separators(const std::string& path) {
  // Only relative paths are rewritten: conf\a.json becomes conf/a.json, while an absolute path
  // keeps any backslash.
  if (path.empty() || path.front() == '/') return path;
  std::string out = path;
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

bool present(const std::string& path) {
  struct stat st{};
  // lstat does not follow links, so a dangling symbolic link still counts as present.
  return ::lstat(path.c_str(), &st) == 0;
}

// The canonical form of path with every symbolic link followed, or nullopt
// when it cannot be had (errno says why).
std::optional<std::string> realPath(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return std::nullopt;
  std::string out(real);
  std::free(real);
  return out;
}

bool within(const std::string& path, const std::string& root) {
  // Root "/" contains every path; otherwise the character after the prefix must be a separator, so
  // /a/bc is not within /a/b.
  if (root == "/") return true;
  return path == root || (path.starts_with(root) && path[root.size()] == '/');
}

// The names in folder dir, sorted; empty when it cannot be read.
std::vector<std::string> listNames(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return names;
  while (struct dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
  }
  ::closedir(d);
  // Sorting makes the order of case-insensitive matches and of ReadDir entries independent of
  // readdir's order.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

Result<std::string> DiskFS::resolve(const std::string& path) const {
  // With no root there is no checking and no case matching; the path only gets '/' separators.
  if (root_.empty()) return separators(path);
  std::string p = separators(path);
  if (!IsLocalPath(p)) return Fail(notExist("open", path));
  std::string clean = CleanPath(p);
  std::string cur = root_;
  bool missing = false;
  // One element per pass; i ends at clean.size()+1 after the last element, and a clean of "."
  // leaves cur at the root. Example: root /srv, path Conf/App.json, disk holding
  // /srv/conf/app.json: Conf is absent, listNames(/srv) matches conf, then App.json matches
  // app.json there, giving /srv/conf/app.json.
  for (size_t i = 0; clean != "." && i <= clean.size();) {
    size_t j = std::min(clean.find('/', i), clean.size());
    std::string elem = clean.substr(i, j - i);
    i = j + 1;
    std::string next = cur + "/" + elem;
    // Once an element is missing nothing below it can exist, so later elements are appended as
    // given without listing folders.
    if (!missing && !present(next)) {
      std::vector<std::string> matches;
      for (auto& n : listNames(cur))
        if (EqualFold(n, elem)) matches.push_back(n);
      if (matches.size() > 1) {
        // The folder relative to the root, so the error names both matches as the caller would
        // write them.
        std::string in = cur == root_ ? "" : cur.substr(root_.size() + 1);
        return Fail(Errorf("open %s: both %s and %s match ignoring case", path, JoinPath(in, matches[0]),
                           JoinPath(in, matches[1])));
      }
      if (matches.empty()) {
        missing = true;
      } else {
        next = cur + "/" + matches[0];
      }
    }
    cur = std::move(next);
  }
  // The deepest part of the path that exists must lie under the root once
  // symbolic links are followed; a dangling link is taken as missing.
  auto root = realPath(root_);
  if (!root) return Fail(notExist("open", path));
  // Climbs from cur towards the root until realPath succeeds; only that existing ancestor is
  // checked against the real root.
  for (std::string at = cur;; at = Dir(at)) {
    if (auto real = realPath(at)) {
      if (!within(*real, *root)) return Fail(notExist("open", path));
      break;
    }
    // ENOENT or ENOTDIR means this level is missing, so the loop moves up; any other errno is
    // returned as a failure.
    if (errno != ENOENT && errno != ENOTDIR) return Fail(fsError("open", at));
    // An entry lstat sees but realpath cannot follow is a dangling link and counts as missing;
    // reaching the root or the top without success also ends in not-exist.
    if (present(at) || at == root_ || at == "." || at == "/") return Fail(notExist("open", path));
  }
  // The result is the case-corrected path, not the link-resolved one.
  return cur;
}

Result<std::string> DiskFS::ReadFile(const std::string& path) {
  auto real = resolve(path);
  if (!real) return Fail(real.error());
  return base::ReadFile(*real);
}

Error DiskFS::WriteFile(const std::string& path, std::string_view data, mode_t mode) {
  auto real = resolve(path);
  if (!real) return real.error();
  return WriteFileAtomic(*real, data, mode);
}

Result<bool> DiskFS::Exists(const std::string& path) {
  auto real = resolve(path);
  if (!real) {
    // A path resolve reports as missing, one outside the root included, is a plain false.
    if (Is(real.error(), ErrNotExist)) return false;
    return Fail(real.error());
  }
  struct stat st{};
  // stat follows links, so a dangling link reads as absent.
  if (::stat(real->c_str(), &st) == 0) return true;
  if (errno == ENOENT) return false;
  return Fail(fsError("stat", *real));
}

Error DiskFS::MkdirAll(const std::string& path, mode_t mode) {
  auto real = resolve(path);
  if (!real) return real.error();
  return MakeDirs(*real, mode);
}

Error DiskFS::Rename(const std::string& from, const std::string& to) {
  auto a = resolve(from);
  if (!a) return a.error();
  auto b = resolve(to);
  if (!b) return b.error();
  // Both paths are resolved before anything moves; the error names only the source.
  if (std::rename(a->c_str(), b->c_str()) != 0) return fsError("rename", *a);
  return {};
}

Error DiskFS::Chmod(const std::string& path, mode_t mode) {
  auto real = resolve(path);
  if (!real) return real.error();
  if (::chmod(real->c_str(), mode) != 0) return fsError("chmod", *real);
  return {};
}

Result<std::unique_ptr<FSLock>> DiskFS::Lock(const std::string& path) {
  auto real = resolve(path);
  if (!real) return Fail(real.error());
  auto lock = FileLock::Acquire(*real);
  if (!lock) return Fail(lock.error());
  return std::unique_ptr<FSLock>(new DiskLock(std::move(*lock)));
}

Result<std::vector<DirEntry>> DiskFS::ReadDir(const std::string& path) {
  auto real = resolve(path);
  if (!real) return Fail(real.error());
  DIR* d = ::opendir(real->c_str());
  // Opened only to turn a missing or unreadable folder into an error, since listNames returns
  // nothing on failure.
  if (!d) return Fail(fsError("open", *real));
  ::closedir(d);
  std::optional<std::string> root;
  if (!root_.empty()) root = realPath(root_);
  std::vector<DirEntry> out;
  for (auto& name : listNames(*real)) {
    std::string full = *real + "/" + name;
    struct stat st{};
    // Entries that vanish between listing and lstat are skipped.
    if (::lstat(full.c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      // A link is listed as what it names, and only when that is inside.
      auto target = realPath(full);
      // The second stat follows the link, so the dir flag below describes the target.
      if (!target || (root && !within(*target, *root)) || ::stat(full.c_str(), &st) != 0) continue;
    }
    out.push_back(DirEntry{name, S_ISDIR(st.st_mode)});
  }
  return out;
}

Result<std::string> DiskFS::AbsPath(const std::string& path) {
  auto real = resolve(path);
  if (!real) return Fail(real.error());
  if (real->starts_with("/")) return CleanPath(*real);
  char cwd[4096];
  // getcwd fails when the working folder does not fit in the 4096-byte buffer.
  if (!::getcwd(cwd, sizeof cwd)) return Fail(Errorf("getcwd: %s", std::strerror(errno)));
  return JoinPath(cwd, *real);
}

FS& OSFS() {
  // Built on first call with an empty root and shared by all callers.
  static DiskFS fs;
  return fs;
}

Result<std::string> MemFS::find(const std::string& path) const {
  std::string p = CleanPath(separators(path));
  if (files_.contains(p) || dirs_.contains(p)) return p;
  std::vector<std::string> matches;
  for (const auto& [name, file] : files_)
    if (EqualFold(name, p)) matches.push_back(name);
  for (const auto& name : dirs_)
    if (EqualFold(name, p)) matches.push_back(name);
  // WriteFile and MkdirAll keep a name from being both a file and a folder, so two matches are
  // distinct stored names differing only in case.
  if (matches.size() > 1) return Fail(Errorf("open %s: both %s and %s match ignoring case", path, matches[0], matches[1]));
  if (matches.size() == 1) return matches[0];
  // A new name in a folder whose name differs in case.
  std::string dir = Dir(p);
  // Dir of "." or "/" is the same string, which ends the recursion.
  if (dir == p) return p;
  // Recursing places a new name under its folder's stored case. Example: dirs_ holds Conf;
  // find("conf/new.json") matches nothing, find("conf") returns Conf, result Conf/new.json.
  auto d = find(dir);
  if (!d) return d;
  return JoinPath(*d, Base(p));
}

Result<std::string> MemFS::ReadFile(const std::string& path) {
  std::lock_guard<std::mutex> g(mu_);
  auto p = find(path);
  if (!p) return Fail(p.error());
  auto it = files_.find(*p);
  if (it == files_.end()) return Fail(notExist("open", path));
  return it->second.data;
}

Error MemFS::WriteFile(const std::string& path, std::string_view data, mode_t mode) {
  std::lock_guard<std::mutex> g(mu_);
  auto p = find(path);
  if (!p) return p.error();
  // The folder must already be stored; a write never creates folders.
  if (!dirs_.contains(Dir(*p))) return notExist("open", path);
  if (dirs_.contains(*p)) return Errorf("open %s: is a directory", path);
  files_[*p] = File{std::string(data), mode};
  return {};
}

Result<bool> MemFS::Exists(const std::string& path) {
  std::lock_guard<std::mutex> g(mu_);
  auto p = find(path);
  if (!p) return Fail(p.error());
  return files_.contains(*p) || dirs_.contains(*p);
}

Error MemFS::MkdirAll(const std::string& path, mode_t) {
  std::lock_guard<std::mutex> g(mu_);
  auto found = find(path);
  if (!found) return found.error();
  // Adds the path, then each parent up to the first stored folder; "." and "/" are seeded in
  // dirs_, so the walk ends.
  for (std::string p = *found; !dirs_.contains(p); p = Dir(p)) {
    if (files_.contains(p)) return Errorf("mkdir %s: not a directory", p);
    dirs_.insert(p);
  }
  return {};
}

Error MemFS::Rename(const std::string& from, const std::string& to) {
  std::lock_guard<std::mutex> g(mu_);
  auto src = find(from);
  if (!src) return src.error();
  auto it = files_.find(*src);
  if (it == files_.end()) return notExist("rename", from);
  auto dst = find(to);
  if (!dst) return dst.error();
  // Only files move; the target's folder must exist, and a file already at the target is
  // overwritten.
  if (!dirs_.contains(Dir(*dst))) return notExist("rename", to);
  File f = std::move(it->second);
  files_.erase(it);
  files_[*dst] = std::move(f);
  return {};
}

Error MemFS::Chmod(const std::string& path, mode_t mode) {
  std::lock_guard<std::mutex> g(mu_);
  auto p = find(path);
  if (!p) return p.error();
  auto it = files_.find(*p);
  if (it == files_.end()) return notExist("chmod", path);
  it->second.mode = mode;
  return {};
}

Result<std::unique_ptr<FSLock>> MemFS::Lock(const std::string& path) {
  std::shared_ptr<std::mutex> mu;
  {
    // mu_ is held only to look up the per-path mutex and is released before blocking on it, so a
    // waiting Lock does not stall other calls.
    std::lock_guard<std::mutex> g(mu_);
    auto p = find(path);
    if (!p) return Fail(p.error());
    // Keyed by the found name, so paths differing only in case share one mutex; entries are never
    // removed.
    auto& slot = locks_[*p];
    if (!slot) slot = std::make_shared<std::mutex>();
    mu = slot;
  }
  return std::unique_ptr<FSLock>(new MemLock(std::move(mu)));
}

Result<std::vector<DirEntry>> MemFS::ReadDir(const std::string& path) {
  std::lock_guard<std::mutex> g(mu_);
  auto p = find(path);
  if (!p) return Fail(p.error());
  if (!dirs_.contains(*p)) {
    if (files_.contains(*p)) return Fail(Errorf("readdir %s: not a directory", path));
    return Fail(notExist("open", path));
  }
  std::vector<DirEntry> out;
  for (const auto& [name, file] : files_)
    if (Dir(name) == *p) out.push_back(DirEntry{Base(name), false});
  for (const auto& name : dirs_)
    if (name != *p && Dir(name) == *p) out.push_back(DirEntry{Base(name), true});
  // Files and folders were collected separately, so one sort merges them by name.
  std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return out;
}

Result<std::string> MemFS::AbsPath(const std::string& path) {
  return Fail(Errorf("abspath %s: the file is in memory, not on disk", path));
}

int MemFS::Mode(const std::string& path) {
  std::lock_guard<std::mutex> g(mu_);
  auto p = find(path);
  if (!p) return -1;
  auto it = files_.find(*p);
  return it == files_.end() ? -1 : static_cast<int>(it->second.mode);
}

}  // namespace tessaro::base
