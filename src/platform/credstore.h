#pragma once
// The user's credential store: named secrets kept for the current user
// across runs, each sealed with the user's data protection (its name as
// entropy, so that an entry cannot be moved to another name). The entries
// live in one file beside the data protection key, replaced atomically and
// locked around every change.

#include <string>
#include <string_view>

#include "base/error.h"

namespace tessaro::platform {

/// The cause of reading a name that has no entry: "Element not found.".
extern const base::Error ErrCredentialNotFound;

/// Stores secret under target, replacing an entry of that name.
base::Error WriteCredential(std::string_view target, std::string_view secret);

/// The secret stored under target; a missing entry (or store) Is
/// ErrCredentialNotFound.
base::Result<std::string> ReadCredential(std::string_view target);

}  // namespace tessaro::platform
