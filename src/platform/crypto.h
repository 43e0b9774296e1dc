#pragma once
// The few cryptographic primitives the stores need, on OpenSSL: random
// bytes, digests, scrypt and AES-256-GCM. Lengths are checked here before
// OpenSSL sees them.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tessaro::platform {

/// n bytes from the system's cryptographic random source.
base::Result<std::string> RandomBytes(size_t n);

/// Digests of data.
std::string SHA256(std::string_view data);
std::string SHA512(std::string_view data);
std::string MD5(std::string_view data);

/// The scrypt key of password and salt (either may be empty). Memory is
/// capped at 64 MiB, enough for N = 32768 with r = 8.
base::Result<std::string> Scrypt(std::string_view password, std::string_view salt, std::uint64_t n,
                                 std::uint64_t r, std::uint64_t p, size_t key_len);

/// AES-256 in Galois/counter mode with a 12-byte nonce and a 16-byte tag.
/// Holds a copy of the key, cleared when destroyed.
class AESGCM {
 public:
  static constexpr size_t kNonceSize = 12;
  static constexpr size_t kTagSize = 16;

  /// Fails with "invalid key size N" unless the key has 32 bytes.
  static base::Result<AESGCM> New(std::string_view key);

  AESGCM(AESGCM&& other) noexcept;
  AESGCM& operator=(AESGCM&&) = delete;
  AESGCM(const AESGCM&) = delete;
  ~AESGCM();

  /// The ciphertext of plain followed by the tag over it and aad.
  base::Result<std::string> Seal(std::string_view nonce, std::string_view plain, std::string_view aad = {}) const;

  /// The plain text of ciphertext-and-tag; fails with "message
  /// authentication failed" when the key, the nonce, the aad or the bytes
  /// differ from the sealing.
  base::Result<std::string> Open(std::string_view nonce, std::string_view sealed, std::string_view aad = {}) const;

 private:
  explicit AESGCM(std::string key) : key_(std::move(key)) {}
  std::string key_;
};

}  // namespace tessaro::platform
