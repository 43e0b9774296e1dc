#pragma once
// The interface of a credential store, and the names of the two stores a
// user can choose between.

#include <map>
#include <string>
#include <string_view>

#include "base/error.h"
#include "pkg/vault/credential.h"

namespace tessaro::vault {

/// The per-user vault.
inline constexpr std::string_view ProviderLocal = "local";
/// The repository vault beside the executable.
inline constexpr std::string_view ProviderRepository = "repository";

/// The vault provider setting as set-up checks it: empty means "local";
/// "local" and "repository" are accepted in any case of letters and given
/// back as written; anything else fails with "Invalid vault provider: %s".
base::Result<std::string> CheckProvider(std::string_view setting);

/// A credential store. Names are matched in lower case. Every operation
/// reads the store's file again; every change writes it back whole.
class Vaulter {
 public:
  virtual ~Vaulter() = default;

  /// The path of the store's file.
  virtual std::string FileName() const = 0;

  /// The credential stored under name, password in clear; a missing name
  /// fails with "not found: 'name'" (lower-cased).
  virtual base::Result<Credential> Get(std::string_view name) const = 0;

  /// The number of stored credentials.
  virtual base::Result<size_t> Len() const = 0;

  /// Every credential as stored, passwords in the store's protected form.
  virtual base::Result<std::map<std::string, Credential>> List() const = 0;

  /// Stores the credential under its lower-cased name, replacing one of
  /// that name. Refuses an empty name or password; nothing is written then.
  virtual base::Error SetCredential(const Credential& credential) const = 0;

  /// SetCredential of these fields with an empty salt.
  base::Error Set(std::string_view name, std::string_view login, std::string_view password) const;

  /// Whether password is the stored credential's password (Get fails
  /// wrapped "v.get").
  base::Result<bool> Test(std::string_view name, std::string_view password) const;
};

/// A failed Get of the credential a resource or target names, said as
/// what it is: "vault.get: vault credential: <cause>" (plain: "vault
/// credential: not found: 'x'").
base::Error GetFailed(const base::Error& err);

}  // namespace tessaro::vault
