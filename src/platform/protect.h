#pragma once
// Data protection bound to the current user: secrets are sealed with a
// random key that only this user can read, kept in the user's data folder
// (tessaro/protect/user.key). The key is made on first use; it is never
// part of the program.
//
// A protected blob is "TSDP", a version byte (1), the 8-byte key id, a
// 12-byte nonce, then the AES-256-GCM ciphertext and tag. The header and
// the optional entropy are authenticated with it.

#include <string>
#include <string_view>

#include "base/error.h"

namespace tessaro::platform {

/// The folder that holds the user's key and credential store.
base::Result<std::string> ProtectDir();

/// Seals data for the current user; entropy must be given again to
/// unprotect. Creates the key when the user has none.
base::Result<std::string> Protect(std::string_view data, std::string_view entropy = {});

/// The data of a blob made by Protect with the same entropy. Fails for a
/// blob of another key (another user or computer), a changed blob or a
/// different entropy.
base::Result<std::string> Unprotect(std::string_view blob, std::string_view entropy = {});

}  // namespace tessaro::platform
