#pragma once
// A manifest signer for tests: a fresh ECDSA key, its public PEM, and
// signatures in the manifest's form (base64 of {"R": n, "S": n}).

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>
#include <string>
#include <string_view>

#include "base/encoding.h"
#include "platform/crypto.h"

namespace tessaro::wickra::testing {

class Signer {
 public:
  explicit Signer(const char* curve = "P-384") : key_(EVP_EC_gen(curve), EVP_PKEY_free) {}

  EVP_PKEY* key() const { return key_.get(); }

  /// The public key as a PEM block.
  std::string PublicPEM() const {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_PUBKEY(bio.get(), key_.get());
    char* data = nullptr;
    long n = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(n));
  }

  /// The DER signature of a 32-byte digest.
  std::string SignDigest(std::string_view digest) const {
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(key_.get(), nullptr),
                                                                     EVP_PKEY_CTX_free);
    EVP_PKEY_sign_init(ctx.get());
    size_t len = 0;
    auto* d = reinterpret_cast<const unsigned char*>(digest.data());
    EVP_PKEY_sign(ctx.get(), nullptr, &len, d, digest.size());
    std::string der(len, '\0');
    EVP_PKEY_sign(ctx.get(), reinterpret_cast<unsigned char*>(der.data()), &len, d, digest.size());
    der.resize(len);
    return der;
  }

  /// R and S of the signature of payload's SHA-256, as decimal texts.
  std::pair<std::string, std::string> SignRS(std::string_view payload) const {
    std::string der = SignDigest(platform::SHA256(payload));
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size())),
                                                               ECDSA_SIG_free);
    auto dec = [](const BIGNUM* bn) {
      char* text = BN_bn2dec(bn);
      std::string out(text);
      OPENSSL_free(text);
      return out;
    };
    return {dec(ECDSA_SIG_get0_r(sig.get())), dec(ECDSA_SIG_get0_s(sig.get()))};
  }

  /// The manifest's signature text for payload.
  std::string Sign(std::string_view payload) const {
    auto [r, s] = SignRS(payload);
    return Encode(r, s);
  }

  /// The signature text of the given R and S number texts.
  static std::string Encode(std::string_view r, std::string_view s) {
    return base::Base64Encode("{\"R\":" + std::string(r) + ",\"S\":" + std::string(s) + "}");
  }

 private:
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
};

/// A manifest document with the given payload text and signature.
inline std::string Document(std::string_view payload, std::string_view signature) {
  std::string doc = "{\"version\": 1, ";
  if (!signature.empty()) doc += "\"signature\": \"" + std::string(signature) + "\", ";
  doc += "\"payload\": " + std::string(payload) + "}";
  return doc;
}

}  // namespace tessaro::wickra::testing
