#pragma once
// The current user's stored secrets by key (the master password of the
// repository vault), kept in the platform's credential store under the
// target name "tessaro.exe/vault/<key>" as UTF-16LE.

#include <string>
#include <string_view>

#include "base/error.h"

namespace tessaro::vault {

/// The prefix of every target name the program writes.
inline constexpr std::string_view keypath = "tessaro.exe/vault";

/// Stores secret under key, replacing an entry of that key. Fails wrapped
/// "credwrite".
base::Error WriteWinCredential(std::string_view key, std::string_view secret);

/// The secret stored under key. A missing entry fails with "Element not
/// found." (it Is platform::ErrCredentialNotFound) wrapped "credread".
base::Result<std::string> ReadWinCredential(std::string_view key);

}  // namespace tessaro::vault
