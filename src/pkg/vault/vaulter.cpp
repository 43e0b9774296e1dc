#include "pkg/vault/vaulter.h"

#include "base/secret.h"

namespace tessaro::vault {

base::Error Vaulter::Set(std::string_view name, std::string_view login, std::string_view password) const {
  Credential c{std::string(name), std::string(login), std::string(password), {}};
  base::Error err = SetCredential(c);
  base::Wipe(c.Password);
  return err;
}

base::Result<bool> Vaulter::Test(std::string_view name, std::string_view password) const {
  auto c = Get(name);
  if (!c) return base::Fail(base::Wrap("v.get", c.error()));
  auto ok = c->Test(password);
  base::Wipe(c->Password);
  return ok;
}

}  // namespace tessaro::vault
