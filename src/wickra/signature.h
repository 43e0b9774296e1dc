#pragma once
// The ECDSA side of the release manifest: the public key that checks it and
// the verification of a signature given as its two integers R and S.

#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

typedef struct evp_pkey_st EVP_PKEY;

namespace tessaro::wickra {

/// A public key of any kind, owned. Empty when default-made.
class PublicKey {
 public:
  PublicKey() = default;
  /// Takes ownership of key.
  explicit PublicKey(EVP_PKEY* key) : key_(key, &free) {}

  EVP_PKEY* get() const { return key_.get(); }
  explicit operator bool() const { return key_ != nullptr; }

 private:
  static void free(EVP_PKEY* key);
  std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key_{nullptr, &free};
};

/// The error of a signature that does not match: "invalid payload signature".
extern const base::Error ErrInvalidSignature;

/// Reads the first PEM block of pem (its type label is not examined) as a
/// DER SubjectPublicKeyInfo holding an ECDSA key on P-384. Fails with
/// "invalid public key" when there is no PEM block, with the parser's error
/// under "x509.parsepkixpublickey" for a body that is no public key, and
/// with "public key is not ECDSA on P-384" for any other key.
base::Result<PublicKey> DecodePublicKey(std::string_view pem);

/// Checks the ECDSA signature (r, s), both decimal digit texts, over digest
/// with key. Fails with "invalid signature integer" when r or s is not a
/// plain run of digits, and with ErrInvalidSignature when the signature is
/// not exactly a valid one (zero, too large, or not matching).
base::Error VerifyDecimal(const PublicKey& key, std::string_view digest, std::string_view r, std::string_view s);

/// True when der is a DER-encoded ECDSA signature over digest made with
/// the private half of key; only an exact 1 from the verification counts.
/// False for a key that is not an ECDSA key and for malformed bytes.
bool VerifyDigest(EVP_PKEY* key, std::string_view digest, std::string_view der);

/// True when key is an elliptic-curve (ECDSA) key.
bool IsECDSAKey(EVP_PKEY* key);

}  // namespace tessaro::wickra
