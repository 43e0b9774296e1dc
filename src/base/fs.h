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

#include "base/error.h"

namespace tessaro::base {

/// Held while a writer reads, changes and writes back one file; released
/// when destroyed.
class FSLock {
 public:
  virtual ~FSLock() = default;
};

/// A file-system view. Paths use "/" separators. Failures on a missing file
/// or folder are errors that Is ErrNotExist.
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

  /// True for a view rooted at a folder of the disk.
  virtual bool Rooted() const { return false; }
};

/// The disk. With an empty root, paths are taken as given (relative ones
/// against the working directory). With a root, every path is relative to
/// that folder, and an absolute path or one that climbs out of it is
/// reported as not existing.
class DiskFS : public FS {
 public:
  explicit DiskFS(std::string root = {}) : root_(std::move(root)) {}

  Result<std::string> ReadFile(const std::string& path) override;
  Error WriteFile(const std::string& path, std::string_view data, mode_t mode) override;
  Result<bool> Exists(const std::string& path) override;
  Error MkdirAll(const std::string& path, mode_t mode) override;
  Error Rename(const std::string& from, const std::string& to) override;
  Error Chmod(const std::string& path, mode_t mode) override;
  Result<std::unique_ptr<FSLock>> Lock(const std::string& path) override;
  bool Rooted() const override { return !root_.empty(); }

  /// The root folder; empty for the plain disk.
  const std::string& Root() const { return root_; }

 private:
  Result<std::string> resolve(const std::string& path) const;
  std::string root_;
};

/// The process-wide view of the plain disk.
FS& OSFS();

/// A file system in memory, for tests. Files need their folder to exist.
class MemFS : public FS {
 public:
  Result<std::string> ReadFile(const std::string& path) override;
  Error WriteFile(const std::string& path, std::string_view data, mode_t mode) override;
  Result<bool> Exists(const std::string& path) override;
  Error MkdirAll(const std::string& path, mode_t mode) override;
  Error Rename(const std::string& from, const std::string& to) override;
  Error Chmod(const std::string& path, mode_t mode) override;
  Result<std::unique_ptr<FSLock>> Lock(const std::string& path) override;

  /// The permission bits of a file, or -1 when it does not exist.
  int Mode(const std::string& path);

 private:
  struct File {
    std::string data;
    mode_t mode = 0;
  };
  std::mutex mu_;
  std::map<std::string, File> files_;
  std::set<std::string> dirs_{".", "/"};
  std::map<std::string, std::shared_ptr<std::mutex>> locks_;
};

}  // namespace tessaro::base
