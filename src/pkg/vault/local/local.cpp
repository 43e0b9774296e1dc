/*
 * Protects the per-user vault's passwords with DPAPI and places its file under the
 * application-data folder. open resolves that folder, creates tessaro inside it, builds the vault
 * on the file and has FileVault create it. seal replaces a clear password with its encrypted form
 * and unseal does the reverse; both act on the credential in place.
 */
#include "pkg/vault/local/local.h"

#include <stdlib.h>

#include "base/path.h"
#include "base/secret.h"
#include "dpapi/dpapi.h"
#include "platform/userdir.h"

namespace tessaro::local {
namespace {

// The application-data folder: $LOCALAPPDATA as on Windows, else the
// user's data folder.
base::Result<std::string> appDataDir() {
  const char* env = ::getenv("LOCALAPPDATA");
  // A set but empty LOCALAPPDATA counts as unset.
  if (env && env[0] != '\0') return std::string(env);
  auto data = platform::UserDataDir();
  if (!data) return base::Fail(base::New("%LOCALAPDATA% is empty"));
  return data;
}

}  // namespace

base::Error LocalVault::seal(vault::Credential& c) const {
  auto sealed = dpapi::Encrypt(c.Password);
  // The clear password is wiped before the result is checked, so after a failed encryption
  // c.Password is left wiped, not clear.
  base::Wipe(c.Password);
  if (!sealed) return base::Wrap("dpapi.encrypt", sealed.error());
  c.Password = std::move(*sealed);
  return {};
}

base::Error LocalVault::unseal(vault::Credential& c) const {
  auto clear = dpapi::Decrypt(c.Password);
  if (!clear) return base::Wrap("dpapi.decrypt", clear.error());
  c.Password = std::move(*clear);
  return {};
}

base::Result<LocalVault> Open() { return open(base::OSFS(), ".vault.json"); }

base::Result<LocalVault> OpenFS(base::FS& view) {
  // A rooted view is swapped for the plain disk, so the vault is always opened at its absolute
  // path.
  return open(view.Rooted() ? base::OSFS() : view, ".vault.json");
}

base::Result<LocalVault> open(base::FS& fs, const std::string& file_name) {
  auto root = appDataDir();
  if (!root) return base::Fail(root.error());
  std::string dir = base::JoinPath(*root, "tessaro");
  if (base::Error err = fs.MkdirAll(dir, 0700)) return base::Fail(base::Wrap("fs.mkdirall", err));
  // The vault keeps a pointer to fs, not a copy.
  LocalVault v(&fs, base::JoinPath(dir, file_name));
  if (base::Error err = v.create()) return base::Fail(err);
  return v;
}

}  // namespace tessaro::local
