#pragma once
// The repository vault: a JSON file in config/state beside the executable
// whose passwords are sealed with a key derived from a master password;
// the master password lives in the user's stored secrets under
// WindowsCredentialKey.

#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "pkg/vault/store.h"

namespace tessaro::repo {

/// The body of the vault file, laid out as the per-user vault's.
using Store = vault::Store;

/// The key of the master password among the user's stored secrets.
inline constexpr std::string_view WindowsCredentialKey = "repository";

/// The repository vault on one file of the disk.
class RepositoryVault : public vault::FileVault {
 public:
  explicit RepositoryVault(std::string file);

 private:
  friend base::Result<RepositoryVault> openAt(const std::string& executable, const std::string& file_name);
  base::Error seal(vault::Credential& c) const override;
  base::Error unseal(vault::Credential& c) const override;
};

/// open of "repository.vault.json".
base::Result<RepositoryVault> New();

/// The vault file file_name in config/state beside the running executable;
/// a new empty store is written when it is missing (failing wrapped
/// "v.write" when that folder is missing: it is never created here).
base::Result<RepositoryVault> open(const std::string& file_name);

/// open as if the running executable were executable.
base::Result<RepositoryVault> openAt(const std::string& executable, const std::string& file_name);

/// The path of file_name in config/state beside executable.
std::string fullfilename(const std::string& executable, const std::string& file_name);

/// Seals value with a key derived from the master password (scrypt, a new
/// 32-byte salt) in AES-256-GCM under a new nonce: the hexadecimal of
/// nonce, ciphertext and tag, and of the salt.
base::Result<std::pair<std::string, std::string>> encrypt(std::string_view master, std::string_view value);

/// The value of a password text sealed by encrypt with this salt text.
base::Result<std::string> decrypt(std::string_view master, std::string_view salt, std::string_view password);

}  // namespace tessaro::repo
