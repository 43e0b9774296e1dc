/*
 * Maps a provider name to a vault opener, boxes the opened vault behind the Vaulter interface, and
 * labels any failure with the opener's name. The public calls differ only in passing a view, and a
 * null view makes the local provider open on the disk.
 */
#include "pkg/vault/repo/provider.h"

#include "base/format.h"
#include "pkg/vault/local/local.h"
#include "pkg/vault/repo/repo.h"

namespace tessaro::repo {
namespace {

using Boxed = std::unique_ptr<vault::Vaulter>;

template <class V>
base::Result<Boxed> boxed(base::Result<V> v, std::string_view label) {
  if (!v) return base::Fail(base::Wrap(label, v.error()));
  return Boxed(new V(std::move(*v)));
}

base::Result<Boxed> openVault(std::string_view provider, base::FS* view) {
  if (provider == vault::ProviderLocal)
    return view ? boxed(local::OpenFS(*view), "local.openfs") : boxed(local::Open(), "local.open");
  if (provider == vault::ProviderRepository) return boxed(New(), "repo.new");
  return base::Fail(base::Errorf("invalid vault provider: %s", provider));
}

}  // namespace

base::Result<Boxed> OpenVault(std::string_view provider) { return openVault(provider, nullptr); }

base::Result<Boxed> OpenVaultFS(std::string_view provider, base::FS& view) { return openVault(provider, &view); }

}  // namespace tessaro::repo
