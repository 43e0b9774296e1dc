#pragma once
// Protection of texts for the current user, as Base64 text: the form the
// per-user vault stores its passwords in. Built on the platform's data
// protection.

#include <string>
#include <string_view>

#include "base/error.h"

namespace tessaro::dpapi {

/// The text's bytes protected for the current user with no entropy, as
/// standard Base64. Fails wrapped "encryptbytes".
base::Result<std::string> Encrypt(std::string_view text);

/// DecryptEntropy with empty entropy.
base::Result<std::string> Decrypt(std::string_view text);

/// The clear text of Base64 text made by Encrypt with this entropy. Bad
/// Base64 fails wrapped "decodestring"; data of another user, changed data
/// or other entropy fails wrapped "decryptbytes".
base::Result<std::string> DecryptEntropy(std::string_view text, std::string_view entropy);

}  // namespace tessaro::dpapi
