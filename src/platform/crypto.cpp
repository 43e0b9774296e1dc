/*
 * Wraps OpenSSL's EVP calls for random bytes, digests, scrypt and AES-256-GCM. Lengths are checked
 * before OpenSSL sees them, OpenSSL failures become errors carrying the oldest queued OpenSSL
 * message, and keys and failed outputs are wiped. Each Seal and Open builds its own cipher context
 * from the stored key, so one AESGCM serves any number of calls.
 */
#include "platform/crypto.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

#include "base/format.h"
#include "base/secret.h"

namespace tessaro::platform {
namespace {

base::Error opensslError(std::string_view what) {
  // The oldest queued error is taken and the rest are cleared, so a later failure does not report
  // a stale message.
  unsigned long code = ERR_get_error();
  char buf[256] = "unknown error";
  if (code != 0) ERR_error_string_n(code, buf, sizeof buf);
  ERR_clear_error();
  return base::Errorf("%s: %s", what, buf);
}

std::string digest(const EVP_MD* md, std::string_view data) {
  // The output length comes from the digest: 32 bytes for SHA-256, 64 for SHA-512 and 16 for MD5.
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), out, &len, md, nullptr);
  return std::string(reinterpret_cast<char*>(out), len);
}

const unsigned char* bytes(std::string_view s) {
  static const unsigned char empty = 0;
  // An empty view's data() may be null, so a pointer to a static byte is passed instead to give
  // OpenSSL a non-null buffer.
  return s.empty() ? &empty : reinterpret_cast<const unsigned char*>(s.data());
}

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Sets up ctx for AES-256-GCM with a 12-byte nonce in either direction.
base::Error gcmInit(EVP_CIPHER_CTX* ctx, int encrypt, std::string_view key, std::string_view nonce) {
  // Only 12-byte nonces pass. The cipher is chosen first, then the IV length is set, and only then
  // are the key and nonce installed.
  if (nonce.size() != AESGCM::kNonceSize) return base::Errorf("invalid nonce size %d", nonce.size());
  if (EVP_CipherInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypt) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1 ||
      EVP_CipherInit_ex(ctx, nullptr, nullptr, bytes(key), bytes(nonce), encrypt) != 1)
    return opensslError("gcm set-up");
  return {};
}

}  // namespace

base::Result<std::string> RandomBytes(size_t n) {
  std::string out(n, '\0');
  // When n is 0, OpenSSL is skipped and an empty string is returned.
  if (n > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1)
    return base::Fail(opensslError("random bytes"));
  return out;
}

std::string SHA256(std::string_view data) { return digest(EVP_sha256(), data); }
std::string SHA512(std::string_view data) { return digest(EVP_sha512(), data); }
std::string MD5(std::string_view data) { return digest(EVP_md5(), data); }

base::Result<std::string> Scrypt(std::string_view password, std::string_view salt, std::uint64_t n,
                                 std::uint64_t r, std::uint64_t p, size_t key_len) {
  std::string key(key_len, '\0');
  // The value 64u << 20 is the 64 MiB memory cap; OpenSSL fails when N, r and p would need more
  // than that.
  if (EVP_PBE_scrypt(reinterpret_cast<const char*>(bytes(password)), password.size(), bytes(salt), salt.size(), n,
                     r, p, 64u << 20, reinterpret_cast<unsigned char*>(key.data()), key.size()) != 1) {
    // A failed derivation may have written part of the key, so the buffer is wiped.
    base::Wipe(key);
    return base::Fail(opensslError("scrypt"));
  }
  return key;
}

base::Result<AESGCM> AESGCM::New(std::string_view key) {
  if (key.size() != 32) return base::Fail(base::Errorf("invalid key size %d", key.size()));
  return AESGCM(std::string(key));
}

// The moved-from key is wiped, so only one live object holds it.
AESGCM::AESGCM(AESGCM&& other) noexcept : key_(std::move(other.key_)) { base::Wipe(other.key_); }

AESGCM::~AESGCM() { base::Wipe(key_); }

base::Result<std::string> AESGCM::Seal(std::string_view nonce, std::string_view plain, std::string_view aad) const {
  CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  if (!ctx) return base::Fail(opensslError("gcm set-up"));
  if (base::Error err = gcmInit(ctx.get(), 1, key_, nonce)) return base::Fail(err);
  // GCM ciphertext is as long as the plain text, so the buffer holds ciphertext plus the 16-byte
  // tag. A 5-byte plain text gives 21 bytes, with the tag at offset 5.
  std::string out(plain.size() + kTagSize, '\0');
  auto* dst = reinterpret_cast<unsigned char*>(out.data());
  int len = 0;
  // Additional data is fed with a null output buffer, so it is authenticated but not encrypted.
  if (!aad.empty() && EVP_CipherUpdate(ctx.get(), nullptr, &len, bytes(aad), static_cast<int>(aad.size())) != 1)
    return base::Fail(opensslError("gcm seal"));
  int written = 0;
  if (!plain.empty()) {
    if (EVP_CipherUpdate(ctx.get(), dst, &len, bytes(plain), static_cast<int>(plain.size())) != 1)
      return base::Fail(opensslError("gcm seal"));
    written = len;
  }
  // For GCM, Final writes no bytes but completes the tag, which is then copied directly after the
  // ciphertext.
  if (EVP_CipherFinal_ex(ctx.get(), dst + written, &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, dst + plain.size()) != 1)
    return base::Fail(opensslError("gcm seal"));
  return out;
}

base::Result<std::string> AESGCM::Open(std::string_view nonce, std::string_view sealed, std::string_view aad) const {
  const base::Error failed = base::New("message authentication failed");
  // Input shorter than a tag is refused with the same message as a tag mismatch.
  if (sealed.size() < kTagSize) return base::Fail(failed);
  CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  if (!ctx) return base::Fail(opensslError("gcm set-up"));
  if (base::Error err = gcmInit(ctx.get(), 0, key_, nonce)) return base::Fail(err);
  std::string_view body = sealed.substr(0, sealed.size() - kTagSize);
  // The last 16 bytes are the tag. It is copied into its own string because SET_TAG takes a
  // non-const pointer.
  std::string tag(sealed.substr(body.size()));
  std::string out(body.size(), '\0');
  auto* dst = reinterpret_cast<unsigned char*>(out.data());
  int len = 0;
  int written = 0;
  // The expected tag must be set before Final, and Final fails on any mismatch of key, nonce, aad
  // or bytes.
  bool ok = (aad.empty() || EVP_CipherUpdate(ctx.get(), nullptr, &len, bytes(aad), static_cast<int>(aad.size())) == 1) &&
            (body.empty() ||
             EVP_CipherUpdate(ctx.get(), dst, &written, bytes(body), static_cast<int>(body.size())) == 1) &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1 &&
            EVP_CipherFinal_ex(ctx.get(), dst + written, &len) == 1;
  if (!ok) {
    // The OpenSSL queue is cleared and the partial plain text wiped, so no bytes of an
    // unauthenticated message are returned, and every cause reads as an authentication failure.
    ERR_clear_error();
    base::Wipe(out);
    return base::Fail(failed);
  }
  return out;
}

}  // namespace tessaro::platform
