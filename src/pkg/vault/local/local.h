#pragma once
// The per-user vault: a JSON file in the user's application-data folder
// (tessaro/.vault.json) whose passwords are protected for the current user,
// so that only this user can read them back.

#include <string>

#include "base/error.h"
#include "base/fs.h"
#include "pkg/vault/store.h"

namespace tessaro::local {

/// The body of the vault file.
using Store = vault::Store;

/// The per-user vault on one file; cheap to make, holds no open file.
class LocalVault : public vault::FileVault {
 public:
  LocalVault(base::FS* fs, std::string file) : FileVault(fs, std::move(file)) {}

 private:
  friend base::Result<LocalVault> open(base::FS& fs, const std::string& file_name);
  base::Error seal(vault::Credential& c) const override;
  base::Error unseal(vault::Credential& c) const override;
};

/// The vault on the disk.
base::Result<LocalVault> Open();

/// The vault in view; a view rooted at a folder of the disk (such as the
/// configuration folder) is replaced by the plain disk, so that the vault
/// is always the user's own file. Any other view must outlive the vault.
base::Result<LocalVault> OpenFS(base::FS& view);

/// Opens the vault file file_name in the folder tessaro of the user's
/// application-data folder ($LOCALAPPDATA, else the user's data folder),
/// creating the folder (0700) and an empty store when missing.
base::Result<LocalVault> open(base::FS& fs, const std::string& file_name);

}  // namespace tessaro::local
