#pragma once
// A credential: a named login and password kept in a vault, where the
// password may also be a SQL Server password hash ("0x0200..."), and the
// check of a typed password against such a hash.

#include <string>
#include <string_view>

#include "base/error.h"

namespace tessaro::vault {

/// A named login and password. In memory the password is clear (or a hash
/// text); in a store file it is the store's protected form.
struct Credential {
  std::string Name;
  std::string Login;
  std::string Password;
  /// The repository vault's key-derivation salt in hexadecimal.
  std::string Salt;

  /// True when Password begins exactly with "0x0200" or "0x0100".
  bool Hashed() const;

  /// Whether typed is this credential's password: checked against the hash
  /// when Hashed (see testHashed), else compared byte for byte.
  base::Result<bool> Test(std::string_view typed) const;

  /// A short form for display: the first 2 characters of a password, or
  /// the first 10 of a hash, then "... (N chars)".
  std::string Masked() const;

  bool operator==(const Credential&) const = default;
};

/// Whether typed is the password of a version 0x0200 SQL Server password
/// hash ("0x", version 0200, 4 salt bytes, SHA-512 of the UTF-16LE password
/// and the salt, 142 characters). Fails on a wrong length, bad hexadecimal
/// or another version; a mismatch is false, not an error. The comparison
/// takes the same time wherever the first difference lies.
base::Result<bool> testHashed(std::string_view typed, std::string_view hash);

/// The text in UTF-16 little-endian, without byte-order mark or terminator;
/// an invalid byte counts as U+FFFD.
std::string str2ucs2(std::string_view text);

}  // namespace tessaro::vault
