#pragma once
// File-system views: the few operations that stored state needs, behind an
// interface so that a store can work on the disk, on a folder of the disk
// taken as root, or in memory for tests.

#include <sys/types.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/path.h"

namespace tessaro::base {

/// Held while a writer reads, changes and writes back one file; released
/// when destroyed.
class FSLock {
 public:
  virtual ~FSLock() = default;
};

/// One entry of a folder listing.
struct DirEntry {
  std::string name;  // the last element only
  bool dir = false;  // a folder (a symbolic link counts as what it names)

  friend bool operator==(const DirEntry&, const DirEntry&) = default;
};

/// A file-system view. Paths use "/" separators; in a relative path a backslash is
/// a separator too, since configurations written on Windows use it.
/// Failures on a missing file or folder are errors that Is ErrNotExist.
class FS {
 public:
  virtual ~FS() = default;

  /// The whole content of a file.
  virtual Result<std::string> ReadFile(const std::string& path) = 0;

  /// Replaces a file with data atomically (a reader sees the old or the new
  /// content, never a part) and gives it mode.
  virtual Error WriteFile(const std::string& path, std::string_view data, mode_t mode) = 0;

  /// Whether a file or folder exists; other failures to examine it are
  /// errors.
  virtual Result<bool> Exists(const std::string& path) = 0;

  /// Creates a folder and its missing parents with mode.
  virtual Error MkdirAll(const std::string& path, mode_t mode) = 0;

  /// Renames a file.
  virtual Error Rename(const std::string& from, const std::string& to) = 0;

  /// Sets a file's permission bits.
  virtual Error Chmod(const std::string& path, mode_t mode) = 0;

  /// Blocks until this process holds the writers' lock of path.
  virtual Result<std::unique_ptr<FSLock>> Lock(const std::string& path) = 0;

  /// The entries of a folder, sorted by name in byte order.
  virtual Result<std::vector<DirEntry>> ReadDir(const std::string& path) = 0;

  /// The absolute path on disk of path, for a child process that must open
  /// the file itself. A rooted view checks it as every other operation does;
  /// a view with no disk behind it fails.
  virtual Result<std::string> AbsPath(const std::string& path) = 0;

  /// True for a view rooted at a folder of the disk.
  virtual bool Rooted() const { return false; }
};

/// The disk. With an empty root, paths are taken as given (relative ones
/// against the working directory). With a root, every path is relative to
/// that folder, and an absolute path, one that climbs out of it, or one that
/// leaves it through a symbolic link is reported as not existing. A rooted
/// view also forgives letter case, because names from servers and from
/// Windows configurations need not match the files' case: an element of the
/// path that is missing is matched ignoring case within its folder, and two
/// such matches are an error naming both.
class DiskFS : public FS {
 public:
  explicit DiskFS(std::string root = {}) : root_(root.empty() ? root : CleanPath(root)) {}

  Result<std::string> ReadFile(const std::string& path) override;
  Error WriteFile(const std::string& path, std::string_view data, mode_t mode) override;
  Result<bool> Exists(const std::string& path) override;
  Error MkdirAll(const std::string& path, mode_t mode) override;
  Error Rename(const std::string& from, const std::string& to) override;
  Error Chmod(const std::string& path, mode_t mode) override;
  Result<std::unique_ptr<FSLock>> Lock(const std::string& path) override;
  Result<std::vector<DirEntry>> ReadDir(const std::string& path) override;
  Result<std::string> AbsPath(const std::string& path) override;
  bool Rooted() const override { return !root_.empty(); }

  /// The root folder; empty for the plain disk.
  const std::string& Root() const { return root_; }

 private:
  // The disk path of path, checked as the class comment says.
  Result<std::string> resolve(const std::string& path) const;
  std::string root_;
};

/// The process-wide view of the plain disk.
FS& OSFS();

/// A file system in memory, for tests. Files need their folder to exist.
/// Like a rooted disk view, it matches a missing path ignoring case.
class MemFS : public FS {
 public:
  Result<std::string> ReadFile(const std::string& path) override;
  Error WriteFile(const std::string& path, std::string_view data, mode_t mode) override;
  Result<bool> Exists(const std::string& path) override;
  Error MkdirAll(const std::string& path, mode_t mode) override;
  Error Rename(const std::string& from, const std::string& to) override;
  Error Chmod(const std::string& path, mode_t mode) override;
  Result<std::unique_ptr<FSLock>> Lock(const std::string& path) override;
  Result<std::vector<DirEntry>> ReadDir(const std::string& path) override;
  /// Always fails: nothing in memory has a path on disk.
  Result<std::string> AbsPath(const std::string& path) override;

  /// The permission bits of a file, or -1 when it does not exist.
  int Mode(const std::string& path);

 private:
  struct File {
    std::string data;
    mode_t mode = 0;
  };
  // The stored form of path: cleaned, and the one stored name that equals
  // it ignoring case when it is missing. Called with mu_ held.
  Result<std::string> find(const std::string& path) const;

  std::mutex mu_;
  std::map<std::string, File> files_;
  std::set<std::string> dirs_{".", "/"};
  std::map<std::string, std::shared_ptr<std::mutex>> locks_;
};

}  // namespace tessaro::base
