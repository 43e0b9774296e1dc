/*
 * Keeps the repository vault's file in config/state beside the executable and seals its passwords
 * with a master password read from the Windows credential store. seal and unseal each read the
 * master afresh, use it once through encrypt or decrypt, and wipe it before checking the result.
 * seal also stores the salt that encrypt returns, which unseal needs later. open finds the
 * executable, and openAt builds and creates the vault at the derived path.
 */
#include "pkg/vault/repo/repo.h"

#include "base/path.h"
#include "base/secret.h"
#include "pkg/vault/wincred.h"
#include "platform/exepath.h"

namespace tessaro::repo {
namespace {

// The master password, for one sealing or opening.
base::Result<std::string> masterPassword() {
  // Read on every call and never cached, so the master password lives only as long as one seal or
  // unseal.
  auto master = vault::ReadWinCredential(WindowsCredentialKey);
  if (!master) return base::Fail(base::Wrap("vault.readwincredential", master.error()));
  return master;
}

}  // namespace

RepositoryVault::RepositoryVault(std::string file) : FileVault(&base::OSFS(), std::move(file)) {}

base::Error RepositoryVault::seal(vault::Credential& c) const {
  auto master = masterPassword();
  if (!master) return master.error();
  auto sealed = encrypt(*master, c.Password);
  // Both secrets are wiped before the result is checked, so a failed encryption also leaves
  // c.Password wiped.
  base::Wipe(*master);
  base::Wipe(c.Password);
  if (!sealed) return base::Wrap("encrypt", sealed.error());
  c.Password = std::move(sealed->first);
  c.Salt = std::move(sealed->second);
  return {};
}

base::Error RepositoryVault::unseal(vault::Credential& c) const {
  auto master = masterPassword();
  if (!master) return master.error();
  auto clear = decrypt(*master, c.Salt, c.Password);
  base::Wipe(*master);
  if (!clear) return base::Wrap("decrypt", clear.error());
  c.Password = std::move(*clear);
  return {};
}

base::Result<RepositoryVault> New() { return open("repository.vault.json"); }

base::Result<RepositoryVault> open(const std::string& file_name) {
  auto exe = platform::ExecutablePath();
  if (!exe) return base::Fail(base::Wrap("fullfilename", exe.error()));
  return openAt(*exe, file_name);
}

base::Result<RepositoryVault> openAt(const std::string& executable, const std::string& file_name) {
  RepositoryVault v(fullfilename(executable, file_name));
  if (base::Error err = v.create()) return base::Fail(err);
  return v;
}

std::string fullfilename(const std::string& executable, const std::string& file_name) {
  // An executable at /opt/t/bin/tessaro gives /opt/t/bin/config/state/repository.vault.json.
  return base::JoinPath(base::JoinPath(base::Dir(executable), "config/state"), file_name);
}

}  // namespace tessaro::repo
