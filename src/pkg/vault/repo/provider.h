#pragma once
// Opening a credential store by its provider name. Unlike the check at
// set-up (vault::CheckProvider), these compare the name exactly.

#include <memory>
#include <string_view>

#include "base/error.h"
#include "base/fs.h"
#include "pkg/vault/vaulter.h"

namespace tessaro::repo {

/// The store of a provider for the vault commands: "local" is the per-user
/// vault (failure wrapped "local.open"), "repository" this package's vault
/// (wrapped "repo.new"); anything else fails with "invalid vault provider:
/// %s".
base::Result<std::unique_ptr<vault::Vaulter>> OpenVault(std::string_view provider);

/// The store of a provider for the resource handlers: as OpenVault, but the
/// per-user vault is opened through view (wrapped "local.openfs").
base::Result<std::unique_ptr<vault::Vaulter>> OpenVaultFS(std::string_view provider, base::FS& view);

}  // namespace tessaro::repo
