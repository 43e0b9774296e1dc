/*
 * Implements the provider check and the Vaulter operations that are written in terms of the
 * virtual ones. Set builds a Credential and calls SetCredential, and Test calls Get and compares
 * the result; each wipes its own copy of the clear password afterwards.
 */
#include "pkg/vault/vaulter.h"

#include "base/format.h"
#include "base/secret.h"
#include "base/utf8.h"

namespace tessaro::vault {

base::Result<std::string> CheckProvider(std::string_view setting) {
  // An empty setting becomes "local". A non-empty one is returned exactly as written, so
  // "Repository" stays "Repository" even though it matched without regard to case.
  std::string provider = setting.empty() ? std::string(ProviderLocal) : std::string(setting);
  if (!base::EqualFold(provider, ProviderLocal) && !base::EqualFold(provider, ProviderRepository))
    return base::Fail(base::Errorf("Invalid vault provider: %s", provider));
  return provider;
}

base::Error Vaulter::Set(std::string_view name, std::string_view login, std::string_view password) const {
  Credential c{std::string(name), std::string(login), std::string(password), {}};
  base::Error err = SetCredential(c);
  // The password is wiped whether or not SetCredential succeeded.
  base::Wipe(c.Password);
  return err;
}

base::Result<bool> Vaulter::Test(std::string_view name, std::string_view password) const {
  auto c = Get(name);
  if (!c) return base::Fail(base::Wrap("v.get", c.error()));
  auto ok = c->Test(password);
  // Get returned the password in clear, so it is wiped once Test has used it.
  base::Wipe(c->Password);
  return ok;
}

base::Error GetFailed(const base::Error& err) { return base::Wrap("vault.get", base::Wrap("vault credential", err)); }

}  // namespace tessaro::vault
