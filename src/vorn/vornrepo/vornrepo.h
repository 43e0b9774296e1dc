#pragma once
// The repository file: state/repository.toml under a configuration root,
// marking the folder as a repository with the version of the configuration
// layout it was made for and a random repository identifier.

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/fs.h"

namespace tessaro::vorn::vornrepo {

/// The only layout version this build accepts.
inline constexpr std::int64_t requiredVersion = 4;

/// The length of a repository identifier.
inline constexpr size_t kIDLength = 32;

/// The record the file holds.
struct repofile {
  std::int64_t Version = 0;
  std::string RepositoryID;
};

/// Whether a repository is current, and if not, what its owner must do.
struct CurrentState {
  bool current = false;
  std::vector<std::string> messages;
};

/// Reads the repository file of one configuration root through a file-system
/// view. Holds no open file: every operation reads the file anew. A
/// default-made reader has no view and fails every operation.
class RepoReader {
 public:
  RepoReader() = default;
  RepoReader(base::FS& fs, std::string path) : fs_(&fs), path_(std::move(path)) {}

  /// Whether the file's version is requiredVersion; when not, the upgrade
  /// messages for its version. A read failure is wrapped "read".
  base::Result<CurrentState> Current() const;

  /// The file's repository identifier; a read failure is wrapped "read".
  base::Result<std::string> RepositoryID() const;

  /// The file's path inside the view: <path>/state/repository.toml.
  std::string fileName() const;

 private:
  friend base::WithError<RepoReader> NewReader(base::FS& fs, std::string path);

  base::Error validate() const;
  base::Error ensure() const;
  base::Result<repofile> read() const;
  base::Error write(const std::string& file, std::int64_t version, const std::string& id) const;
  base::Error writeNewID(std::int64_t version) const;

  base::FS* fs_ = nullptr;
  std::string path_;
};

/// A reader of the repository under path in fs, after making sure the file
/// exists and has an identifier: a missing file is created with
/// requiredVersion and a new identifier; a file without identifier gets one
/// and keeps its version. On error the reader is still given back but must
/// not be used.
base::WithError<RepoReader> NewReader(base::FS& fs, std::string path);

/// The upgrade messages for a repository of version (none for 4).
std::vector<std::string> messages(std::int64_t version);

}  // namespace tessaro::vorn::vornrepo
