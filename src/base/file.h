#pragma once
// Files that hold state: whole reads, atomic replacement and an advisory
// lock for writers.

#include <sys/types.h>

#include <string>
#include <string_view>

#include "base/error.h"

namespace tessaro::base {

/// The cause of every failure to open a file or folder that does not exist
/// ("No such file or directory"); compare with Is.
extern const Error ErrNotExist;

/// The whole content of the file at path. Here and below, a failure on a
/// missing file or folder Is ErrNotExist.
Result<std::string> ReadFile(const std::string& path);

/// Replaces the file at path with data: writes a temporary file in the same
/// folder, syncs it, renames it over path and syncs the folder. On any
/// failure the old file is left as it was and the temporary file removed.
/// Temporary files of path that a process killed mid-write left behind
/// (path.tmp-PID-N of a PID that no longer runs) are removed first.
Error WriteFileAtomic(const std::string& path, std::string_view data, mode_t mode = 0600);

/// Creates the folder and its parents with mode (existing ones are left).
Error MakeDirs(const std::string& path, mode_t mode = 0700);

/// An exclusive advisory lock held on "<path>.lock" until destroyed. The
/// lock file is separate so that renaming a new file over path keeps the
/// lock meaningful.
class FileLock {
 public:
  /// Blocks until the lock on path is held.
  static Result<FileLock> Acquire(const std::string& path);

  FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace tessaro::base
