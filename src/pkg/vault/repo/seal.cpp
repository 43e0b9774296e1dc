/*
 * Converts between a master password plus a clear value and the stored pair of hexadecimal texts.
 * Each encrypt draws a fresh salt and nonce, derives a key with scrypt through cipherFor, and
 * seals with AES-256-GCM. decrypt reverses this: it rebuilds the key from the stored salt and
 * takes the nonce from the front of the decoded password text.
 */
#include "base/encoding.h"
#include "base/secret.h"
#include "pkg/vault/repo/repo.h"
#include "platform/crypto.h"

namespace tessaro::repo {
namespace {

// The salt is drawn anew for every encrypt, so two sealings of one value under one master give
// different texts.
constexpr size_t kSaltSize = 32;

// The AES-256-GCM cipher of the scrypt key of master and salt. The key
// itself is cleared as soon as the cipher holds it.
base::Result<platform::AESGCM> cipherFor(std::string_view master, std::string_view salt) {
  // With N = 32768, r = 8 and p = 1, scrypt needs about 128 * r * N = 32 MiB, which is within the
  // 64 MiB cap that Scrypt passes to OpenSSL.
  auto key = platform::Scrypt(master, salt, 32768, 8, 1, 32);
  if (!key) return base::Fail(base::Wrap("scrypt.key", key.error()));
  auto gcm = platform::AESGCM::New(*key);
  base::Wipe(*key);
  if (!gcm) return base::Fail(base::Wrap("aes.newcipher", gcm.error()));
  return gcm;
}

}  // namespace

base::Result<std::pair<std::string, std::string>> encrypt(std::string_view master, std::string_view value) {
  auto salt = platform::RandomBytes(kSaltSize);
  if (!salt) return base::Fail(base::Wrap("salt", salt.error()));
  auto gcm = cipherFor(master, *salt);
  if (!gcm) return base::Fail(gcm.error());
  auto nonce = platform::RandomBytes(platform::AESGCM::kNonceSize);
  if (!nonce) return base::Fail(base::Wrap("nonce", nonce.error()));
  auto sealed = gcm->Seal(*nonce, value);
  if (!sealed) return base::Fail(base::Wrap("gcm.seal", sealed.error()));
  // The first text is nonce, then ciphertext, then tag. For a 5-byte value that is 12 + 5 + 16 =
  // 33 bytes, or 66 hex digits.
  return std::pair{base::HexEncode(*nonce + *sealed), base::HexEncode(*salt)};
}

base::Result<std::string> decrypt(std::string_view master, std::string_view salt, std::string_view password) {
  auto saltBytes = base::HexDecode(salt);
  if (!saltBytes) return base::Fail(base::Wrap("hex.salt", saltBytes.error()));
  auto data = base::HexDecode(password);
  if (!data) return base::Fail(base::Wrap("hex.cipher", data.error()));
  auto gcm = cipherFor(master, *saltBytes);
  if (!gcm) return base::Fail(gcm.error());
  // Only the nonce length is checked here. A remainder shorter than the 16-byte tag is refused
  // inside Open as an authentication failure.
  if (data->size() < platform::AESGCM::kNonceSize) return base::Fail(base::New("malformed ciphertext"));
  std::string_view bytes = *data;
  auto plain = gcm->Open(bytes.substr(0, platform::AESGCM::kNonceSize), bytes.substr(platform::AESGCM::kNonceSize));
  if (!plain) return base::Fail(base::Wrap("gcm.open", plain.error()));
  return plain;
}

}  // namespace tessaro::repo
