#pragma once
// The file operations of a replacement, each one step that a test can make
// fail. The real ones work on the disk.

#include <sys/types.h>

#include <string>
#include <string_view>

#include "base/error.h"
#include "update/apply.h"

namespace tessaro::update::detail {

class FileOps {
 public:
  virtual ~FileOps() = default;
  /// Removes a file; a missing one is no failure.
  virtual base::Error Remove(const std::string& path);
  /// Creates path afresh (never through a link), gives it mode, writes
  /// data and syncs it to disk.
  virtual base::Error WriteNew(const std::string& path, std::string_view data, mode_t mode);
  /// A second name for a file.
  virtual base::Error Link(const std::string& from, const std::string& to);
  /// Renames a file, replacing what is at to in one step.
  virtual base::Error Rename(const std::string& from, const std::string& to);
  /// Syncs a folder so that renames in it are on disk.
  virtual base::Error SyncDir(const std::string& dir);
};

/// Apply with the given file operations.
ApplyError Apply(std::string_view update, const Options& opts, FileOps& ops);

}  // namespace tessaro::update::detail
